// The GNSS driver's per-device record, seen from a test: its fields are
// declared in a fixed order (client, data_mutex, data_size, data_len,
// data_buf, read_work), so the view below lays them out the same way.
// Read only while no poll cycle or reader runs.
#pragma once

#include <string>

extern "C" {
#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/workqueue.h>
}

namespace robustness {

struct NavtapRecordView {
    ::i2c_client* client;
    ::mutex data_mutex;
    int data_size;
    int data_len;
    char* data_buf;
    ::delayed_work read_work;
};

// The record of a bound client; nullptr with a problem described when the
// record does not look like one.
const NavtapRecordView* navtap_record(::i2c_client& client, std::string& problem);

}  // namespace robustness
