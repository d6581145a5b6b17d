// The control microcontroller's driver bound to a simulated microcontroller,
// its reset line on a controller of its own, for the robustness suites;
// with what each file must answer worked out from the rules of the files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/kernel.hpp"
#include "host/oxel_mcu.hpp"

extern "C" {
#include <linux/i2c.h>
}

namespace robustness {

class OxelRig {
public:
    static constexpr unsigned address = 0x30;
    static constexpr unsigned reset_offset = 1;

    // The microcontroller in the given mode, answering the four queries
    // with the answers given (command -> answer).
    OxelRig(host::OxelMcu::Mode mode, const std::map<std::uint8_t, std::uint8_t>& answers,
            bool reset_line = true);

    // Loads the module, which binds the client.
    void load();
    ::device& dev() const { return client_->dev; }
    host::I2cBus& bus() { return bus_; }
    bool line_logical() const;
    bool line_requested() const;
    std::vector<std::string> log() const;  // "err: <text>" on the client

    host::OxelMcu mcu;

private:
    host::I2cBus bus_;
    host::GpioChip* chip_;
    ::i2c_client* client_ = nullptr;
    host::DtNode* node_;
};

// The four files that query, in attribute order.
const std::vector<std::string>& oxel_query_files();

// One file's expected answer to a read, given what the microcontroller
// answers (nothing: it does not answer), with the message logged.
struct QueryExpectation {
    std::string text;
    std::vector<std::string> log;
};
QueryExpectation expect_query(const std::string& file, std::optional<std::uint8_t> answer,
                              bool write_fails);

// The command byte of a query file.
std::uint8_t query_command(const std::string& file);

// The data byte a store sends for a text, if the file takes it.
std::optional<std::uint8_t> store_value(const std::string& file, const std::string& text);

}  // namespace robustness
