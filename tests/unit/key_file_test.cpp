// The room key's file: one line of base64 holding 32 bytes, in a regular
// file that only its owner may read or write; a new one is never written
// over another.
#include "startup/key_file.hpp"
#include "startup/passphrase.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// 32 bytes 0, 1, ..., 31 in base64.
const std::string COUNTING = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// A temporary directory that lives as long as the object: the constructor makes one with a name of
// its own, file() fills it, and the destructor removes it with what it holds. A test declares it
// first, so that the paths built from it stay good until the test ends.
struct Folder {
    std::string path;
    Folder()
    {
        // mkdtemp puts the new name in place of the six X's, so the pattern has to be a writable
        // array; path copies the result before the array goes out of scope.
        char pattern[] = "/tmp/quorvale-key-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0); }
    // Writes text to a file in the folder and returns its path. The mode is the one under test,
    // such as 0604 for a file that others may read.
    std::string file(const std::string& name, const std::string& text, mode_t mode) const
    {
        const std::string at = path + "/" + name;
        // The file is opened as 0600 whatever mode is wanted, because a mode like 0400 is to show
        // up when the key is read and not while the test writes it.
        const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        // The umask clears bits from the mode given to open but not from one given to chmod, so
        // the wanted bits are set here exactly.
        chmod(at.c_str(), mode);
        return at;
    }
};

// The rows for 31, 32 and 33 bytes each have 44 characters, so length alone can't tell them apart:
// the padding must be counted. With one = there are 43 characters of 6 bits, 258 in all, two more
// than a key has. Those two must be zero: the final 8 stands for 111100 and is taken, while 9
// stands for 111101 and is refused.
TEST(KeyText, HoldsExactlyThirtyTwoBytesOfBase64OnOneLine)
{
    const struct {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"the line with its end", COUNTING + "\n", true},
        {"the line without its end", COUNTING, true},
        {"a line end of another system", COUNTING + "\r\n", true},
        {"31 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},
        {"33 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", false},
        {"a character outside base64", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd*h8=", false},
        {"bits past the 256th", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", false},
        {"a second line", COUNTING + "\n" + COUNTING + "\n", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        RoomKey key{};
        const char* reason = parse_key_text(c.text, &key);
        // A null reason means the text was taken. It can't be streamed as a string, hence the word
        // in its place.
        EXPECT_EQ(reason == nullptr, c.taken) << c.what << ": " << (reason ? reason : "taken");
        if (c.taken) {
            for (std::size_t i = 0; i < ROOM_KEY_SIZE; ++i) EXPECT_EQ(key.bytes[i], i) << c.what;
        }
    }
}

TEST(KeyText, IsReadBackAsTheKeyItWasWrittenFrom)
{
    RoomKey key{};
    // The bytes run from 255 down to 38 in steps of 7, so no two are equal and many have their top
    // bit set, unlike those of COUNTING.
    for (std::size_t i = 0; i < ROOM_KEY_SIZE; ++i) key.bytes[i] = static_cast<unsigned char>(255 - 7 * i);
    // The one place beyond KEY_TEXT_SIZE is for the line end. No terminating zero follows it, so
    // the text is handed on with its size.
    char text[KEY_TEXT_SIZE + 1];
    key_text(key, text);
    EXPECT_EQ(text[KEY_TEXT_SIZE], '\n');
    RoomKey read{};
    ASSERT_EQ(parse_key_text({text, sizeof text}, &read), nullptr);
    // The strings are built with an explicit length, so a zero byte in a key doesn't end the
    // comparison early.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.bytes), ROOM_KEY_SIZE),
              std::string(reinterpret_cast<char*>(key.bytes), ROOM_KEY_SIZE));
}

TEST(KeyFile, IsRefusedWhenOthersMayUseItOrItIsNoRegularFile)
{
    Folder folder;
    const std::string good = folder.file("good", COUNTING + "\n", 0600);
    // The link leads to a file that is itself taken, so a refusal can come from nothing but the
    // link.
    ASSERT_EQ(symlink(good.c_str(), (folder.path + "/link").c_str()), 0);
    mkdir((folder.path + "/folder").c_str(), 0700);
    // A plain open of a pipe for reading waits until someone opens it for writing. Nobody does
    // here, so a reader that waited would hang the test.
    mkfifo((folder.path + "/pipe").c_str(), 0600);
    const struct {
        const char* what;
        std::string path;
        // A part of the message to look for, not the whole of it. The short file lacks the first
        // four characters, which are three bytes, and so holds 29.
        const char* reason;  // nullptr: taken
    } cases[] = {
        {"its owner's alone", good, nullptr},
        {"read-only to its owner", folder.file("owner-reads", COUNTING, 0400), nullptr},
        {"readable by others", folder.file("world", COUNTING, 0604), "its group or others may use it"},
        {"readable by its group", folder.file("group", COUNTING, 0640), "its group or others may use it"},
        {"writable by its group", folder.file("group-writes", COUNTING, 0620), "its group or others may use it"},
        {"a link to a good one", folder.path + "/link", "it is a symbolic link"},
        {"a directory", folder.path + "/folder", "it is a directory"},
        {"a pipe", folder.path + "/pipe", "it is not a regular file"},
        {"too short", folder.file("short", COUNTING.substr(4), 0600), "it does not hold one key"},
        {"not there", folder.path + "/none", "No such file or directory"},
    };
    for (const auto& c : cases) {
        RoomKey key{};
        const char* reason = read_key_file(c.path.c_str(), &key);
        if (c.reason == nullptr) {
            EXPECT_EQ(reason, nullptr) << c.what << ": " << reason;
        } else {
            ASSERT_NE(reason, nullptr) << c.what;
            EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << c.what << ": " << reason;
        }
    }
}

TEST(NewKeyFile, IsTheOwnersAloneAndNeverWrittenOverAnother)
{
    Folder folder;
    const std::string path = folder.path + "/room.key";
    ASSERT_EQ(write_new_key_file(path.c_str()), nullptr);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so those
    // must be clear as well.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_size, static_cast<off_t>(KEY_TEXT_SIZE + 1));
    RoomKey first{};
    ASSERT_EQ(read_key_file(path.c_str(), &first), nullptr);

    // The second write must give a reason, and reading the file again must give the first key: a
    // refusal that had already truncated the file would fail there.
    const char* again = write_new_key_file(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(std::string(again).find("is kept"), std::string::npos) << again;
    RoomKey kept{};
    ASSERT_EQ(read_key_file(path.c_str(), &kept), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kept.bytes), ROOM_KEY_SIZE),
              std::string(reinterpret_cast<char*>(first.bytes), ROOM_KEY_SIZE));

    // Two new keys are not the same key.
    const std::string other = folder.path + "/other.key";
    ASSERT_EQ(write_new_key_file(other.c_str()), nullptr);
    RoomKey second{};
    ASSERT_EQ(read_key_file(other.c_str(), &second), nullptr);
    EXPECT_NE(std::string(reinterpret_cast<char*>(second.bytes), ROOM_KEY_SIZE),
              std::string(reinterpret_cast<char*>(first.bytes), ROOM_KEY_SIZE));
}

Address ipv4(const char* host, unsigned short port)
{
    // The address starts zeroed, so two made from the same host and port don't differ in fields
    // left unset. The port goes in network byte order.
    Address a{};
    a.v4.sin_family = AF_INET;
    a.v4.sin_port = htons(port);
    inet_pton(AF_INET, host, &a.v4.sin_addr);
    return a;
}

// Gives the key as a string of ROOM_KEY_SIZE bytes, which the tests can compare whole with == and
// use where a RoomKey has no comparison here.
std::string key_of(const std::string& phrase, const Address& room)
{
    RoomKey key{};
    EXPECT_EQ(key_from_passphrase(phrase, room, &key), nullptr);
    return {reinterpret_cast<char*>(key.bytes), ROOM_KEY_SIZE};
}

TEST(Passphrase, IsSaltedWithTheRoomsAddressAndPort)
{
    char salt[64];
    // The salt is read by the length returned, not up to a terminating zero.
    const std::size_t length = passphrase_salt(ipv4("127.0.0.1", 5000), salt, sizeof salt);
    EXPECT_EQ(std::string(salt, length), "quorvale room 127.0.0.1:5000");
}

TEST(Passphrase, MakesOneKeyForOnePhraseInOneRoomAndAnotherElsewhere)
{
    const Address room = ipv4("127.0.0.1", 5000);
    const std::string key = key_of("correct horse", room);
    EXPECT_EQ(key_of("correct horse", room), key);
    // Each row changes one thing from the first key's phrase and room, so a key that ignored the
    // phrase, the port or the host would fail in the row that names it.
    const struct {
        const char* what;
        std::string phrase;
        Address room;
    } others[] = {
        {"another phrase", "correct horse.", room},
        {"another port", "correct horse", ipv4("127.0.0.1", 5001)},
        {"another address", "correct horse", ipv4("127.0.0.2", 5000)},
    };
    for (const auto& other : others) EXPECT_NE(key_of(other.phrase, other.room), key) << other.what;
    RoomKey none{};
    // An empty phrase must give a reason instead of a key.
    EXPECT_NE(key_from_passphrase("", room, &none), nullptr);
}

}  // namespace
