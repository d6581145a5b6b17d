/*
 * Takes the driver data off a client and checks it before use as a NavtapRecordView.
 */
#include "navtap_record.hpp"

namespace robustness {

const NavtapRecordView* navtap_record(::i2c_client& client, std::string& problem)
{
    const auto* record = static_cast<const NavtapRecordView*>(dev_get_drvdata(&client.dev));
    if (!record) {
        problem = "no driver data on the bound client";
        return nullptr;
    }
    // The cast accepts any pointer, so known field values must confirm the layout before a caller
    // relies on it.
    if (record->client != &client || record->data_size != 4096 || !record->data_buf) {
        problem = "the driver's record does not have the declared layout";
        return nullptr;
    }
    return record;
}

}  // namespace robustness
