// KWOSnapF: started by the desktop to open a file in the development
// workbench. Hands its command line to a workbench of the same user that
// listens on 127.0.0.1 port 51000 + h(login name) (one connection, the raw
// text, closed after sending), or starts `kwode` from this program's own
// directory with the same arguments. Failures are written to standard
// output; the status is always 0.
//
// Any local user can listen on that port first. Before sending, the helper
// looks the accepted end of its connection up in /proc/net/tcp and sends
// only when that socket belongs to its own uid; otherwise it starts the
// workbench as if none were listening.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "launch.hpp"
#include "snap_port.hpp"

namespace {

std::string login_name() {
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? std::string(pw->pw_name) : std::string();
}

// The forms of an IPv4 address and port as /proc/net/tcp prints them (the
// address word as stored, in hexadecimal) and as tcp6 prints it mapped.
std::string proc_addr(bool v6, in_addr_t addr, unsigned port) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%08X:%04X", v6 ? "0000000000000000FFFF0000" : "", static_cast<unsigned>(addr),
                port);
  return buf;
}

enum class Owner { mine, other, unknown };

// Looks for the socket at `server` connected to `client` (the listener's
// accepted end of our connection, which carries the listener's uid) in
// /proc/net/tcp and tcp6.
Owner accepted_end_owner(const sockaddr_in& server, const sockaddr_in& client, uid_t uid) {
  for (bool v6 : {false, true}) {
    std::ifstream in(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    const std::string local = proc_addr(v6, server.sin_addr.s_addr, ntohs(server.sin_port));
    const std::string remote = proc_addr(v6, client.sin_addr.s_addr, ntohs(client.sin_port));
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, loc, rem, st, queues, timer, retr;
      unsigned long owner;
      if (!(f >> sl >> loc >> rem >> st >> queues >> timer >> retr >> owner)) continue;
      if (loc == local && rem == remote) return owner == uid ? Owner::mine : Owner::other;
    }
  }
  return Owner::unknown;
}

bool connection_is_mine(int fd, const sockaddr_in& server) {
  sockaddr_in me{};
  socklen_t len = sizeof me;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) != 0) return false;
  // The accepted end appears once the listener's kernel side has taken the
  // final handshake packet, which on the loopback device can trail our
  // connect() by a moment (longer on a loaded machine): up to a second.
  for (int attempt = 0; attempt < 500; ++attempt) {
    Owner o = accepted_end_owner(server, me, geteuid());
    if (o != Owner::unknown) return o == Owner::mine;
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void start_workbench(const std::vector<std::string>& args) {
  std::string dir = kwo_launch::parent_dir(kwo_launch::self_exe());
  const std::string path = (dir == "/" ? std::string() : dir) + "/kwode";
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  if (kwo_launch::spawn_detached(path, argv) != 0) std::printf("Failed to CreateProcess: %s\n", path.c_str());
}

bool send_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The message: the command line after the program name, each name whole.
  const std::string text = kwo_snap::command_line(args);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::printf("Invalid Socket %d. Program Aborted\n\n", errno);
    return 0;
  }
  const int port = kwo_snap::port_for_user(login_name());
  const char* host = "localhost";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    std::printf("Can't resolve hostname:%s. Program Aborted\n", host);
    close(fd);
    return 0;
  }
  sockaddr_in to{};
  std::memcpy(&to, found->ai_addr, sizeof to);
  freeaddrinfo(found);
  to.sin_port = htons(static_cast<uint16_t>(port));
  const bool loopback = (ntohl(to.sin_addr.s_addr) >> 24) == 127;
  if (loopback && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && connection_is_mine(fd, to)) {
    if (!send_all(fd, text)) std::printf("Send Error.\n");
    close(fd);
    return 0;
  }
  close(fd);
  start_workbench(args);
  return 0;
}
