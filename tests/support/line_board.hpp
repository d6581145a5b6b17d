// A board node whose GPIO lines sit on one simulated controller, with
// helpers that speak in connection names and logical values. Line i of the
// list sits at offset i + 1: nothing works by accident at offset 0.
#pragma once

#include <string>
#include <vector>

#include "host/kernel.hpp"

struct platform_device;

struct LineSpec {
    std::string con_id;
    bool active_low = false;
    // An absent line keeps its offset but is not in the node.
    bool present = true;
};

class LineBoard {
public:
    // Lines not listed, or not present, are absent from the node.
    LineBoard(const std::string& node_name, const std::string& compatible,
              const std::vector<LineSpec>& lines);

    // Creates the platform device, as the kernel does at boot.
    ::platform_device& plug();
    ::platform_device& device() const { return *pdev_; }
    ::device& dev() const;
    host::DtNode& node() const { return *node_; }
    host::GpioChip& chip() const { return *chip_; }

    // Of a line of the list; aborts for one that is not.
    unsigned offset(const std::string& con_id) const;
    bool described(const std::string& con_id) const;
    bool active_low(const std::string& con_id) const;
    // Claimed by a consumer now.
    bool requested(const std::string& con_id) const;
    // The line's logical value, from its physical level and polarity.
    bool logical(const std::string& con_id) const;
    // Drives an input line from outside to a logical value.
    void drive(const std::string& con_id, bool logical);

    // The connection names of every line set, in order, with the logical
    // value set: "cts=1". Only events after the last mark().
    std::vector<std::string> sets() const;
    void mark();

private:
    host::GpioChip* chip_;
    host::DtNode* node_;
    ::platform_device* pdev_ = nullptr;
    std::vector<LineSpec> lines_;
    std::size_t mark_ = 0;
};
