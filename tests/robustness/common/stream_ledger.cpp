/*
 * Rebuilds from the bus log which bytes the driver should have kept, and holds its buffer and its
 * reads against them. absorb() appends the bytes of poll cycles to bytes_, check_buffer() compares
 * the newest of these with the buffer, and check_read() moves handed_out_ past what a read
 * returned or dropped. Transactions must be absorbed before the buffer they filled is checked. A
 * read that was not done leaves resync_ set until the next check_buffer().
 */
#include "stream_ledger.hpp"

#include <algorithm>

namespace robustness {
namespace {

bool plain_read(const host::I2cTransaction& t)
{
    return t.msgs.size() == 1 && t.msgs[0].read;
}

// Opens a poll cycle: a one-byte write of 0xfd joined to a read in the same transaction. The plain
// reads that follow carry the data.
bool count_read(const host::I2cTransaction& t)
{
    return t.msgs.size() == 2 && !t.msgs[0].read && t.msgs[0].data.size() == 1 &&
           t.msgs[0].data[0] == 0xfd && t.msgs[1].read;
}

struct Sentence {
    bool complete = false;
    std::size_t start = 0;  // the "$"
    std::size_t end = 0;    // the "\r" that ends it
};

// The "\n" may come anywhere after the "\r", not only right behind it. For "xx$AB\r\n" start is 2
// and end is 5, so the sentence is the 3 bytes "$AB".
Sentence find_sentence(const std::string& held)
{
    Sentence s;
    const std::size_t dollar = held.find('$');
    if (dollar == std::string::npos)
        return s;
    const std::size_t cr = held.find('\r', dollar);
    if (cr == std::string::npos || held.find('\n', cr) == std::string::npos)
        return s;
    return {true, dollar, cr};
}

}  // namespace

std::string held_bytes(const NavtapRecordView& record)
{
    // Clamped so that a data_len out of range cannot make the copy run outside data_buf;
    // check_buffer() is what reports such a value.
    const int len = std::clamp(record.data_len, 0, record.data_size);
    return std::string(record.data_buf, static_cast<std::size_t>(len));
}

void StreamLedger::absorb(const std::vector<host::I2cTransaction>& transactions)
{
    std::vector<int> cycle;
    bool in_cycle = false;
    bool lost = false;
    // Bytes reach bytes_ only here, as a whole cycle or not at all, so pieces read before or after
    // a failed one are dropped with it.
    auto close_cycle = [&] {
        if (in_cycle && !lost)
            bytes_.insert(bytes_.end(), cycle.begin(), cycle.end());
        cycle.clear();
        in_cycle = false;
        lost = false;
    };
    for (const auto& t : transactions) {
        if (t.addr != address_)
            continue;
        if (count_read(t)) {
            close_cycle();
            // When the count read itself failed no cycle opens, and plain reads after it are
            // ignored.
            in_cycle = t.result >= 0;
            continue;
        }
        if (!plain_read(t) || !in_cycle) {
            close_cycle();
            continue;
        }
        if (t.result < 0) {
            lost = true;
        } else if (t.result == 0) {
            // A read not done: whether the cycle goes on with a hole or
            // keeps nothing, the buffer is taken as it is after it.
            resync_ = true;
        } else {
            cycle.insert(cycle.end(), t.msgs[0].data.begin(), t.msgs[0].data.end());
        }
    }
    // The end of the log also ends the cycle. in_cycle is local, so a cycle split over two calls
    // would lose the reads in the second.
    close_cycle();
}

void StreamLedger::restart()
{
    bytes_.clear();
    handed_out_ = 0;
    resync_ = false;
}

std::vector<std::string> StreamLedger::check_buffer(const NavtapRecordView& record)
{
    std::vector<std::string> problems;
    const int len = record.data_len;
    if (len < 0 || len > record.data_size - 1) {
        problems.push_back("data_len " + std::to_string(len) + " outside 0..4095");
        return problems;
    }
    const std::size_t held = static_cast<std::size_t>(len);
    if (resync_) {
        resync_ = false;
        // Replaces what was received and not handed out by what the buffer holds now. With 100
        // bytes recorded, 40 of them handed out and 25 held, bytes_ shrinks to 40 and grows to 65.
        bytes_.resize(std::min(bytes_.size(), handed_out_));
        handed_out_ = bytes_.size();
        bytes_.insert(bytes_.end(), record.data_buf, record.data_buf + held);
    }
    if (held > bytes_.size() - handed_out_) {
        problems.push_back(std::to_string(held) + " bytes held, but only " +
                           std::to_string(bytes_.size() - handed_out_) +
                           " received and not handed out");
        return problems;
    }
    // Aligned on the end, as the buffer holds the newest bytes: with 10 recorded and 4 held,
    // data_buf[0] is compared with bytes_[6]. Older bytes missing from the front are no problem.
    const std::size_t first = bytes_.size() - held;
    for (std::size_t i = 0; i < held; ++i) {
        const int want = bytes_[first + i];
        if (want >= 0 && static_cast<unsigned char>(record.data_buf[i]) != want) {
            problems.push_back("held byte " + std::to_string(i) + " is not the byte received there");
            break;
        }
    }
    return problems;
}

std::vector<std::string> StreamLedger::check_read(const std::string& held_before, long ret,
                                                  const std::string& data,
                                                  const NavtapRecordView& after)
{
    std::vector<std::string> problems;
    const Sentence s = find_sentence(held_before);
    if (!s.complete) {
        if (ret != -11)
            problems.push_back("read gave " + std::to_string(ret) +
                               " with no complete sentence held, expected EAGAIN");
        // Whatever it keeps of an unfinished sentence, it drops from the front.
        const std::string left = held_bytes(after);
        // The size is compared first so that the subtraction cannot wrap. "abc$GP" may become
        // "$GP" or nothing, but not "abc".
        if (left.size() > held_before.size() ||
            held_before.compare(held_before.size() - left.size(), left.size(), left) != 0)
            problems.push_back("a failed read left bytes that are not the end of what was held");
        // Counted back from the end: 50 bytes recorded and 8 left put the mark at 42.
        handed_out_ = bytes_.size() - left.size();
        return problems;
    }
    const std::size_t len = s.end - s.start;
    if (ret != static_cast<long>(len) || data.size() != len) {
        problems.push_back("read gave " + std::to_string(ret) + " (" + std::to_string(data.size()) +
                           " bytes), expected the sentence of " + std::to_string(len));
        return problems;
    }
    // The text as held, or cut at a NUL inside it and filled with NULs,
    // as a string copy would leave it.
    const std::string text = held_before.substr(s.start, len);
    // Without a NUL, find() gives npos and the minimum is len, so the whole text is compared. A
    // held "$A\0B" also accepts "$A\0\0".
    const std::size_t nul = std::min(text.find('\0'), len);
    const bool cut = data.compare(0, nul, text, 0, nul) == 0 &&
                     data.find_first_not_of('\0', nul) == std::string::npos;
    if (data != text && !cut)
        problems.push_back("the text read is not the sentence held");
    if (data.empty() || data[0] != '$' || data.find('\r') != std::string::npos)
        problems.push_back("the text read does not start with $ or holds a \\r");
    // s.end is the index of the "\r", so the "\r" and what follows stay held: 2 of the 7 bytes in
    // "xx$AB\r\n".
    const long want_left = static_cast<long>(held_before.size() - s.end);
    if (after.data_len != want_left)
        problems.push_back("after the read " + std::to_string(after.data_len) +
                           " bytes held, expected " + std::to_string(want_left));
    handed_out_ = bytes_.size() - static_cast<std::size_t>(std::max(0L, want_left));
    return problems;
}

}  // namespace robustness
