// The socket client against a message server of the test's own (the bytes
// on the wire, framing, time-outs and disconnections), and the forking
// socket server against a client of the test's own.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "program_env.h"

using testenv::Pelmar;
using testenv::ProgramSetup;
using testenv::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// Reads from fd until n bytes have come, the peer closes, or ms pass.
std::string read_bytes(int fd, size_t n, int ms = 5000) {
  std::string got;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  char buf[65536];
  while (got.size() < n) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

void write_bytes(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = write(fd, s.data() + done, s.size() - done);
    ASSERT_GT(w, 0);
    done += static_cast<size_t>(w);
  }
}

std::string header(size_t n) {
  char h[16];
  std::snprintf(h, sizeof h, "%7zu ", n);
  return h;
}

// ---- the client -----------------------------------------------------------------------------------

// A message server listening in a fresh directory, and a pelmar whose
// password file (IPC_PW) holds "secret\n", fed statements one by one.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("pw", "secret\n");
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = address_of(dir.file("s"));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    pelmar = std::make_unique<Pelmar>(std::vector<std::string>{"-q", "-B", "-l", testenv::lib()},
                                      ProgramSetup{true, dir.path(), {"IPC_PW=" + dir.file("pw")}, true});
  }
  void TearDown() override {
    if (conn >= 0) close(conn);
    close(listener);
  }

  // Runs statements and waits for what they print.
  void run(const std::string& statements, const std::string& expect) {
    pelmar->send(statements + "\n");
    EXPECT_TRUE(pelmar->wait_for(expect)) << statements << "\n" << pelmar->output();
  }
  // Connects pelmar and takes the password and identification off the wire.
  void connect_pelmar(bool slave = false) {
    pelmar->send(std::string("ConnectTcp('s', ") + (slave ? "true" : "false") + "): printf('connected\\n');\n");
    pollfd p{listener, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0);
    conn = accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    char id[32];
    std::snprintf(id, sizeof id, "%7d %7d ", slave ? getpgid(pelmar->pid()) : 0, pelmar->pid());
    EXPECT_EQ(read_bytes(conn, 7 + 16), "secret\n" + std::string(id));
    ASSERT_TRUE(pelmar->wait_for("connected\n"));
  }
  bool wire_is_empty() { return read_bytes(conn, 1, 200).empty(); }

  TempDir dir;
  int listener = -1;
  int conn = -1;
  std::unique_ptr<Pelmar> pelmar;
};

TEST_F(Client, IdentifiesItselfAfterThePassword) { connect_pelmar(); }

TEST_F(Client, IdentifiesItsGroupAsASlave) { connect_pelmar(true); }

TEST_F(Client, SendsFramedMessagesExactly) {
  connect_pelmar();
  run("SendTcp('hello'): SendTcp(''): printf('sent\\n');", "sent\n");
  EXPECT_EQ(read_bytes(conn, 13 + 8), "      5 hello      0 ");
  EXPECT_TRUE(wire_is_empty());
  run("SendTcp(CreateString(10000000)):", "Error, 'message too long for SendTcp'");
  EXPECT_TRUE(wire_is_empty());
}

TEST_F(Client, ReceiveWithNothingWaitingIsNullAtOnce) {
  connect_pelmar();
  run("t := rtime(): r := [ReceiveTcp(0)]: printf('%A %a\\n', r, evalb(rtime() - t < 0.5));", "[] true\n");
}

TEST_F(Client, MessagesArriveWholeInChunksAndLarge) {
  connect_pelmar();
  pelmar->send("printf('%A\\n', ReceiveTcp(10));\n");
  for (const char* chunk : {"     1", "1 hello", " world"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    write_bytes(conn, chunk);
  }
  EXPECT_TRUE(pelmar->wait_for("'hello world'\n")) << pelmar->output();

  const std::string body(9000000, 'b');
  pelmar->send("r := ReceiveTcp(20): printf('%d %a\\n', length(r), evalb(r = CreateString(9000000, b)));\n");
  std::thread peer([&] { write_bytes(conn, header(body.size()) + body); });
  const bool arrived = pelmar->wait_for("9000000 true\n");
  // A reader that gave up leaves the peer blocked in its write: closing our
  // end lets it return, so a failure is reported instead of hanging.
  if (!arrived) shutdown(conn, SHUT_RDWR);
  peer.join();
  EXPECT_TRUE(arrived) << pelmar->output();
}

TEST_F(Client, MessagesTogetherInOneWriteAreTakenOneByOne) {
  connect_pelmar();
  write_bytes(conn, header(2) + "ab" + header(3) + "cde" + "     ");
  run("printf('%A %A %A\\n', ReceiveTcp(5), ReceiveTcp(5), [ReceiveTcp(0)]);", "'ab' 'cde' []\n");
  write_bytes(conn, " 1 z");
  run("printf('%A\\n', ReceiveTcp(5));", "'z'\n");
}

TEST_F(Client, BadHeadersDisconnect) {
  connect_pelmar();
  write_bytes(conn, "  12ab5 ");
  run("ReceiveTcp(5);", "Error, 'Invalid message header, disconnected'");
  run("ReceiveTcp(5);", "Error, 'Not connected'");
  close(conn);
  conn = -1;
  connect_pelmar();
  write_bytes(conn, "    5");
  close(conn);
  conn = -1;
  run("ReceiveTcp(5);", "Error, 'Invalid message header, disconnected'");
}

TEST_F(Client, BodyCutByClose) {
  connect_pelmar();
  write_bytes(conn, "     10 abc");
  close(conn);
  conn = -1;
  auto start = Clock::now();
  run("ReceiveTcp(30);", "Error, 'Incomplete message, disconnected'");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  run("DisconnectTcp();", "Error, 'Not connected'");
}

TEST_F(Client, NextMessageIntactAfterABodyTimeOut) {
  connect_pelmar();
  write_bytes(conn, "     10 abc");
  run("ReceiveTcp(1);", "Error, 'Timeout when reading'");
  write_bytes(conn, "defghij" + header(2) + "ok");
  run("printf('%A\\n', ReceiveTcp(5));", "'ok'\n");
}

// The broken-pipe signal stays ignored: writing to a connection the peer
// has closed is a language error, and the session goes on.
TEST_F(Client, WriteToAClosedConnectionIsALanguageError) {
  connect_pelmar();
  close(conn);
  conn = -1;
  run("SendTcp('x');", "Error, 'IPC [write]: Broken pipe'");
  run("printf('goes on\\n');", "goes on\n");
}

TEST_F(Client, ConnectionStateErrors) {
  connect_pelmar();
  run("setenv('IPC_PW', 'nofile'): ConnectTcp('s', false);", "Error, 'Cannot open password file nofile'");
  run("setenv('IPC_PW', 'pw'): ConnectTcp('s', false);", "Error, 'Already connected'");
  run("DisconnectTcp(): printf('closed\\n');", "closed\n");
  EXPECT_EQ(read_bytes(conn, 1, 2000), "");  // the server sees the end
  run("DisconnectTcp();", "Error, 'Not connected'");
  run("DisconnectTcp();", "Error, 'Not connected'");
  run("SendTcp('x');", "Error, 'Not connected'");
  run("ConnectTcp('nosocket', false);", "Error, 'IPC [connect]: No such file or directory'");
  run("ConnectTcp(CreateString(108, a), false);", "Error, 'File name too long'");
}

// ---- the server -----------------------------------------------------------------------------------

// A pelmar that becomes a server on the socket 's' of a fresh directory;
// each connection's child prints its answer, and the test kills the parent.
class Server : public ::testing::Test {
 protected:
  void start(const std::string& before, const std::string& after) {
    pelmar = std::make_unique<Pelmar>(std::vector<std::string>{"-q", "-B", "-l", testenv::lib()},
                                      ProgramSetup{false, dir.path(), {}});
    pelmar->send(before + "\nline := ServerSocket('s'):\n" + after + "\n");
    pelmar->close_input();
    wait_for_socket();
  }
  bool wait_for_socket() {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (access(dir.file("s").c_str(), F_OK) != 0) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Sends a request and reads the answer until the child closes the connection.
  std::string request(const std::string& line) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = address_of(dir.file("s"));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    write_bytes(fd, line);
    std::string answer = read_bytes(fd, 1 << 20, 10000);
    close(fd);
    return answer;
  }
  // The parent's children that have ended but were not reaped.
  int zombies() {
    int n = 0;
    for (const testenv::ProcessInfo& p : testenv::processes()) n += p.ppid == pelmar->pid() && p.state == 'Z';
    return n;
  }

  TempDir dir;
  std::unique_ptr<Pelmar> pelmar;
};

TEST_F(Server, SocketForItsUserOnlyAndLongLinesCut) {
  mode_t saved = umask(002);
  start("set('printlevel' = 2):", "printf('%d\\n', length(line));");
  umask(saved);
  struct stat st{};
  ASSERT_EQ(stat(dir.file("s").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(request(std::string(12000, 'q') + "\n"), "9999\n");
  EXPECT_EQ(request("short\n"), "6\n");
  EXPECT_TRUE(pelmar->wait_for("ServerSocket: waiting for connections...\nServerSocket: got connection\n"))
      << pelmar->output();
}

TEST_F(Server, ChildrenKeepTheirCommandsStatuses) {
  start("", "printf('%d %d\\n', TimedCallSystem('exit 3')[1], CallSystem('exit 3'));");
  EXPECT_EQ(request("go\n"), "768 768\n");
}

TEST_F(Server, OutputBeforeTheServerIsWrittenOnce) {
  start("printf('to stdout\\n'): OpenWriting('f'): printf('to file\\n'):",
        "OpenWriting(terminal): printf('answer\\n');");
  EXPECT_EQ(request("a\n"), "answer\n");
  EXPECT_EQ(request("b\n"), "answer\n");
  EXPECT_TRUE(pelmar->wait_for("to stdout\n"));
  std::ifstream in(dir.file("f"));
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, "to file\n");
  const std::string& out = pelmar->output();
  EXPECT_EQ(out.find("to stdout"), out.rfind("to stdout")) << out;
}

TEST_F(Server, NoZombies) {
  start("", "printf('%s', line);");
  for (int i = 0; i < 20; i++) EXPECT_EQ(request("r" + std::to_string(i) + "\n"), "r" + std::to_string(i) + "\n");
  int left = 0;
  for (int i = 0; i < 100 && (left = zombies()) > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(left, 0);
}

// The rest of the served program is read by each child in turn: the
// program's files are shared with the parent, so every child must read on
// from the place the parent had reached, not from where the last child left.
TEST_F(Server, EveryChildReadsTheRestOfTheProgram) {
  // About 6 KB of definitions and comments between the server and the
  // answer, more than a stream reads ahead at once.
  std::string filler;
  for (int i = 0; i < 120; i++) {
    filler += "f" + std::to_string(i) + " := proc(x) x + " + std::to_string(i) + " end:\n";
    filler += "# a comment between the definitions, number " + std::to_string(i) + "\n";
  }
  const std::string answer = "printf('got[%s] %s\\n', r, ReadOffsetLine('offs', 9)); quit;\n";
  const std::string served = "ReadOffsetLine('offs', 0):\nr := ServerSocket('s'):\n" + filler + answer;
  std::string thousand;
  for (int i = 0; i < 1000; i++) thousand += "x := " + std::to_string(i) + ":\n";
  struct Form {
    const char* how;
    std::vector<std::string> args;
    std::string stdin_file;  // "": standard input is an empty pipe
  } forms[] = {
      {"standard input", {}, "serve.pel"},
      {"-i", {"-i", "serve.pel"}, ""},
      {"a main script that reads the program", {}, "main.pel"},
      {"a short program file, the rest on standard input", {}, "rest.pel"},
      {"the server started by a statement read at an offset", {}, "atoffset.pel"},
  };
  dir.write("offs", "'first';\n'second';\n");
  dir.write("serve.pel", served);
  dir.write("main.pel", "ReadProgram('serve.pel');\n");
  dir.write("short.pel", "r := ServerSocket('s'):\n");
  dir.write("rest.pel", "ReadProgram('short.pel');\n" + thousand + answer);
  dir.write("srv", "r := ServerSocket('s');\n");
  dir.write("atoffset.pel", "ReadOffsetLine('offs', 0):\nReadOffsetLine('srv', 0):\n" + filler + answer);
  for (const Form& f : forms) {
    std::vector<std::string> args{"-q", "-B", "-l", testenv::lib()};
    args.insert(args.end(), f.args.begin(), f.args.end());
    ProgramSetup setup{false, dir.path(), {}};
    if (!f.stdin_file.empty()) setup.stdin_file = dir.file(f.stdin_file);
    pelmar = std::make_unique<Pelmar>(args, setup);
    if (f.stdin_file.empty()) pelmar->close_input();
    ASSERT_TRUE(wait_for_socket()) << f.how << "\n" << pelmar->output();
    for (int i = 1; i <= 4; i++) {
      std::string req = "req" + std::to_string(i);
      EXPECT_EQ(request(req + "\n"), "got[" + req + "\n] second\n") << f.how;
    }
    pelmar.reset();
    std::remove(dir.file("s").c_str());
  }
}

TEST_F(Server, ExistingPathIsLeftAlone) {
  dir.write("s", "keep me");
  pelmar = std::make_unique<Pelmar>(std::vector<std::string>{"-q", "-B", "-l", testenv::lib()},
                                    ProgramSetup{false, dir.path(), {}});
  pelmar->send("ServerSocket('s');\nServerSocket(CreateString(109, a));\nServerSocket('');\nprintf('goes on\\n');\n");
  pelmar->close_input();
  EXPECT_EQ(pelmar->finish(), 0);
  const std::string refused = "Error, 'ServerSocket: bind error'\n";
  EXPECT_EQ(pelmar->output(), refused + refused + refused + "goes on\n");
  std::ifstream in(dir.file("s"));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
}

}  // namespace
