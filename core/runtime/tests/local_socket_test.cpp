// The per-user line server: answers line by line over many connections, refuses another user
// even when the file modes let it in, and leaves a socket that another program serves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/local_socket.hpp"
#include "runtime/tests/other_user.hpp"

namespace zqr::runtime {
namespace {

// Runs real LineSocketServer objects on sockets in a fresh temp folder per test and talks to them
// through the client functions. The tests cover repeated connections and cleanup, a second server
// on a path already served, and a peer with another uid. TearDown() removes the folder with
// whatever a test left in it.
class LocalSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zqr-local-socket-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why `name` is a writable array.
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  static LineSocketServer::Handler echo() {
    return [](std::string& line) { return "echo " + line; };
  }
  std::filesystem::path folder;
};

// The buffer is new on each call, so this suits one answer per request; bytes beyond the first
// line would be lost. Failures come back as text and show up in the EXPECT_EQ message.
std::string askOnce(int fd, const std::string& line) {
  std::string buffer;
  if (!writeLineTo(fd, line)) return "write failed";
  return readLineFrom(fd, buffer, 1 << 20).value_or("no answer");
}

TEST_F(LocalSocket, AnswersEachLineOverManyConnections) {
  const auto path = folder / "s.sock";
  LineSocketServer server(path, echo(), "refused");
  ASSERT_TRUE(server.listen()) << server.error();
  server.start();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (int i = 0; i < 200; ++i) {  // a browser starts a host per port: connections come and go
    int fd = connectLocalSocket(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(askOnce(fd, "one " + std::to_string(i)), "echo one " + std::to_string(i));
    // A second question on the same descriptor shows that the connection stays open after an
    // answer.
    EXPECT_EQ(askOnce(fd, "two"), "echo two");
    ::close(fd);
  }
  server.stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_LT(connectLocalSocket(path), 0);
}

TEST_F(LocalSocket, ASocketAnotherProgramServesIsLeftAlone) {
  const auto path = folder / "s.sock";
  LineSocketServer first(path, echo(), "refused");
  ASSERT_TRUE(first.listen());
  first.start();
  LineSocketServer second(path, [](std::string&) { return std::string("second"); }, "refused");
  // listen() finds the first server by connecting to it. The exchange below proves the socket file
  // was neither removed nor replaced.
  EXPECT_FALSE(second.listen());
  int fd = connectLocalSocket(path);
  EXPECT_EQ(askOnce(fd, "hi"), "echo hi");
  ::close(fd);
}

TEST_F(LocalSocket, AnotherUserIsRefusedEvenWhenTheModesLetItIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const auto path = folder / "s.sock";
  bool asked = false;
  LineSocketServer server(path, [&](std::string&) { asked = true; return std::string("secret"); }, "refused");
  ASSERT_TRUE(server.listen());
  // The modes are loosened only now because listen() sets the socket to 0600; with folder and
  // socket open to all, the uid check alone is left to refuse.
  server.start();
  ::chmod(folder.c_str(), 0755);
  ::chmod(path.c_str(), 0666);
  // The newline is the one writeLineTo() adds to the refusal.
  EXPECT_EQ(zqr::testing::askAsUser(65534, path, "give"), "refused\n");
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace zqr::runtime
