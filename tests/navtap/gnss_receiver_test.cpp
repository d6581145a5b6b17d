// The simulated receiver itself, through plain I2C and SMBus calls with no
// driver bound: what the driver's tests rely on it to do.
#include <cerrno>

#include <optional>
#include <string>

#include "host/gnss_receiver.hpp"
#include "kernel_test.hpp"

extern "C" {
#include <linux/i2c.h>
}

using ::testing::ElementsAre;

namespace {

class GnssReceiverTest : public KernelTest {
protected:
    void SetUp() override
    {
        bus.emplace(host::add_i2c_adapter(1));
        bus->attach(0x42, receiver);
        client = &host::add_i2c_client(*bus, "bystander", 0x42);
    }

    std::string plain_read(int len, int expected_result)
    {
        std::string buf(static_cast<std::size_t>(len), '\0');
        EXPECT_EQ(i2c_transfer_buffer_flags(client, buf.data(), len, I2C_M_RD), expected_result);
        return buf;
    }

    host::GnssReceiver receiver;
    std::optional<host::I2cBus> bus;
    ::i2c_client* client = nullptr;
};

TEST_F(GnssReceiverTest, CountIsHighByteFirstAndPointerRestsAtStream)
{
    receiver.feed(std::string(0x123, 'n'));
    // The first byte on the bus, from 0xfd, is the word's low byte.
    EXPECT_EQ(i2c_smbus_read_word_data(client, 0xfd), 0x2301);
    EXPECT_EQ(plain_read(3, 3), "nnn");
    EXPECT_EQ(plain_read(2, 2), "nn");
    EXPECT_EQ(receiver.ready(), 0x123u - 5);
    EXPECT_THAT(receiver.access_texts(), ElementsAre("register fd 2", "plain ff 3", "plain ff 2"));
}

TEST_F(GnssReceiverTest, ReadsMoveThePointerOnUpToTheStream)
{
    receiver.feed("ab");
    EXPECT_EQ(i2c_smbus_read_byte_data(client, 0xfd), 0x00);
    // From 0xfe: the count's low byte, then the stream.
    EXPECT_EQ(plain_read(3, 3),
              "\x02"
              "ab");
    EXPECT_EQ(i2c_smbus_read_byte_data(client, 0xff), host::GnssReceiver::idle_byte);
    EXPECT_EQ(receiver.sent(), "ab");
}

TEST_F(GnssReceiverTest, FaultsFailTheChosenTransfersOnly)
{
    receiver.feed("0123456789");
    receiver.fail_register_reads(0xfd, 1, -EIO);
    receiver.fail_plain_read(0, 0);
    receiver.fail_plain_read(1, -EREMOTEIO);
    EXPECT_EQ(i2c_smbus_read_word_data(client, 0xfd), -EIO);
    EXPECT_EQ(i2c_smbus_read_word_data(client, 0xfd), 10 << 8);
    plain_read(4, 0);           // not done: nothing taken
    plain_read(4, -EREMOTEIO);  // sent and lost
    EXPECT_EQ(plain_read(2, 2), "45");
    EXPECT_EQ(receiver.sent(), "012345");
    EXPECT_THAT(receiver.access_texts(),
                ElementsAre("register fd 2 -> -5", "register fd 2", "plain ff 4 -> 0",
                            "plain ff 4 -> -121", "plain ff 2"));
}

}  // namespace
