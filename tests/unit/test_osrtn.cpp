// The operating-system services the language cannot reach directly: time
// conversions, identity texts, the environment setter, the clocks, the
// system layer's directories and login name, and child-process finishing.
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwo_test_env.h"

// Compares the answers of the operating-system services with fixed tables or with what POSIX calls
// such as getpid, getpwuid, getcwd and gethostname report for the same process. Conversions,
// environment settings and child processes run through small tables of cases, and the text
// streamed after an assertion names the case that failed. Output variables often start at an
// impossible value such as -1, so a service that returns without storing anything is noticed. The
// declaration here gives the spawned shells the environment of the test process.
extern char **environ;

namespace {

using OsServices = kwo_test::Session;

// The input counts ten-millionths of a second and the result whole seconds, with
// 116444736000000000 as Unix time 0. A remainder is dropped, so 9999999 ticks past that point
// still give 0. Input 0 gives -11644473600, which is 116444736000000000 / 10000000 with a minus
// sign, so the result must be signed.
TEST_F(OsServices, FileTimeToUnix) {
  struct Case {
    KWO_ULONG64 file_time;
    KWO_LONG64 unix_time;
  } cases[] = {
      {116444736000000000ULL, 0},
      {116444736000000000ULL + 10000000ULL, 1},
      {116444736000000000ULL + 9999999ULL, 0},
      {116444736000000000ULL + 17000000000000000ULL, 1700000000},
      {0, -11644473600LL},
  };
  for (const Case &c : cases) EXPECT_EQ(KWO_FileTimeToUnix(c.file_time), c.unix_time) << c.file_time;
}

// Seconds are reduced modulo 4294967296 before the calendar split: -1 becomes 4294967295, the last
// second of the cycle, and 4294967296 becomes 0 again. The fields follow struct tm, so year 206 is
// 2106, month 1 is February and weekday 0 is Sunday.
TEST_F(OsServices, UnixToSystemTimeWrapsModulo2To32) {
  struct Case {
    KWO_LONG64 seconds;
    int year, mon, mday, hour, min, sec, wday;
  } cases[] = {
      {0, 70, 0, 1, 0, 0, 0, 4},
      {951782400, 100, 1, 29, 0, 0, 0, 2},
      {4294967295LL, 206, 1, 7, 6, 28, 15, 0},
      {-1, 206, 1, 7, 6, 28, 15, 0},
      {4294967296LL, 70, 0, 1, 0, 0, 0, 4},
  };
  for (const Case &c : cases) {
    struct tm tm;
    // A null result would leave tm unfilled, so the test stops before its fields are read.
    ASSERT_NE(KWO_UnixToSystemTime(c.seconds, 1, &tm), nullptr) << c.seconds;
    EXPECT_EQ(tm.tm_year, c.year) << c.seconds;
    EXPECT_EQ(tm.tm_mon, c.mon) << c.seconds;
    EXPECT_EQ(tm.tm_mday, c.mday) << c.seconds;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.seconds;
    EXPECT_EQ(tm.tm_min, c.min) << c.seconds;
    EXPECT_EQ(tm.tm_sec, c.sec) << c.seconds;
    EXPECT_EQ(tm.tm_wday, c.wday) << c.seconds;
    // The day of the year stays 0 even for 29 February 2000, where the calendar would give 59.
    // Callers cannot take it, or the daylight flag, from this conversion.
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_isdst, -1);
  }
}

TEST_F(OsServices, FormatTimeFallsBackToTheEpochText) {
  // Room for the 24 characters of the text and its terminating zero.
  char buf[25];
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
  for (double t : bad) EXPECT_STREQ(KWO_OSFormatTime(t, 1, buf), "Thu Jan  1 00:00:00 1970");
  // The fraction is cut toward zero: 1.9 gives second 1 and -0.5 gives second 0, where rounding
  // down would give -1. A formatted day is written "01" but the fallback text has a blank and "1",
  // so the two paths can be told apart.
  EXPECT_STREQ(KWO_OSFormatTime(1.9, 1, buf), "Thu Jan 01 00:00:01 1970");
  EXPECT_STREQ(KWO_OSFormatTime(-0.5, 1, buf), "Thu Jan 01 00:00:00 1970");
}

TEST_F(OsServices, IdentityTexts) {
  char buf[64];
  EXPECT_EQ(std::string(KWO_GetProcessIDAsString(buf, sizeof buf)), std::to_string(getpid()));
  // h = h * 33 + c over the decimal user id.
  std::string uid = std::to_string(getuid());
  // For user id "10" the hash is 49 * 33 + 48 = 1665, printed as 0000000000000681. Unsigned
  // arithmetic lets longer ids wrap modulo 2 to the 64 without undefined behaviour.
  uint64_t h = 0;
  for (char c : uid) h = h * 33u + static_cast<unsigned char>(c);
  char want[32];
  std::snprintf(want, sizeof want, "%016llX", static_cast<unsigned long long>(h));
  EXPECT_STREQ(KWO_GetUserIDAsString(buf, sizeof buf), want);
  // The login name belongs to the effective user, while the hashed text above uses the real user
  // id. The record is storage that getpwuid owns and must not be freed.
  struct passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(KWO_OSGetLoginName(nullptr), pw->pw_name);
  // This compares addresses, not texts: without a buffer both calls must hand out the same
  // storage.
  EXPECT_EQ(KWO_OSGetLoginName(nullptr), KWO_OSGetLoginName(nullptr)) << "kept once";
  char name[260];
  EXPECT_EQ(KWO_OSGetLoginName(name), name);
  EXPECT_STREQ(name, pw->pw_name);
  KWO_USER_INFO info;
  // The return value is the process id as text; the other facts arrive in the fields of info.
  EXPECT_STREQ(KWO_GetUserInfo(&info), std::to_string(getpid()).c_str());
  EXPECT_STREQ(info.login_name, pw->pw_name);
  EXPECT_EQ(std::strlen(info.date), 24u);
  char cwd[KWO_PATH_BUFSIZE], host[64];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(info.current_dir, cwd);
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_STREQ(info.host_name, host);
  EXPECT_STREQ(info.home_dir, KWO_FileOpGetHomeDir());
}

TEST_F(OsServices, SetEnvAndGetEnv) {
  struct Case {
    const char *text;
    // Zero takes the text up to its terminator, otherwise this many characters are used. In the
    // second case 11 covers the nine of "KWO_UT_B=" plus "tw".
    int len;
    int result;
    const char *name;
    const char *value;  // null: unset (with empty-is-unset)
  } cases[] = {
      {"KWO_UT_A=one", 0, 1, "KWO_UT_A", "one"},
      {"KWO_UT_B=two and more", 11, 1, "KWO_UT_B", "tw"},
      {"KWO_UT_C=", 0, 1, "KWO_UT_C", nullptr},
      {"", 0, 0, "KWO_UT_D", nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KWO_OSSetEnvInternal(c.text, c.len, MSG_RET), c.result) << c.text;
    // With 1 as the last argument an empty variable reads as null. KWO_UT_C is set but empty, so
    // it gives null here and "" when it is read with 0 after the loop.
    const char *v = KWO_OSGetEnv(c.name, nullptr, 1);
    if (c.value)
      EXPECT_STREQ(v, c.value) << c.text;
    else
      EXPECT_EQ(v, nullptr) << c.text;
  }
  EXPECT_STREQ(KWO_OSGetEnv("KWO_UT_C", nullptr, 0), "");
  EXPECT_EQ(KWO_OSGetEnv("", nullptr, 0), nullptr);
  // The temporary directory answers only with a buffer.
  unsetenv("KWO_TMPDIR");
  char buf[KWO_PATH_BUFSIZE], tmp[KWO_PATH_BUFSIZE];
  // With the variable unset and a buffer supplied, the answer is the same path that
  // KWO_FilePathGetTmpDir gives.
  EXPECT_STREQ(KWO_OSGetEnv("KWO_TMPDIR", buf, 1), KWO_FilePathGetTmpDir(tmp));
  EXPECT_EQ(KWO_OSGetEnv("KWO_TMPDIR", nullptr, 1), nullptr);
  int count = -1;
  char **env = KWO_OSGetEnviron(&count);
  ASSERT_GT(count, 0);
  // The count leaves out the closing null, so it is also the index of that null.
  EXPECT_EQ(env[count], nullptr);
}

TEST_F(OsServices, ClocksAndProcessTimes) {
  double a = KWO_OSGetDtime(1), b = KWO_OSGetDtime(1);
  EXPECT_LE(a, b) << "monotonic";
  double wall = KWO_OSGetDtime(0);
  // Scaled to milliseconds, the wall clock must equal its own rounding, which proves that finer
  // digits are removed.
  EXPECT_EQ(wall * 1000, std::floor(wall * 1000 + 0.5)) << "whole milliseconds";
  double real = -1, user = -1, sys = -1;
  ASSERT_EQ(KWO_OSProcessTimes(&real, &user, &sys, MSG_RET, nullptr), 1);
  EXPECT_GE(real, 0);
  EXPECT_GE(user, 0);
  EXPECT_GE(sys, 0);
}

TEST_F(OsServices, TimerSetNonBlockingDoesNothing) {
  KWO_MSG_ERRSTATE err;
  std::memset(&err, 0, sizeof err);
  // The first argument is in microseconds, so this asks for five seconds. The non-blocking request
  // is refused through err and the test goes on without waiting.
  KWO_TimerSet(5000000, 1, &err);
  EXPECT_EQ(err.code, KWO_M_INTERR);
  EXPECT_NE(std::strstr(err.msg, "non-blocking timer not available"), nullptr) << err.msg;
  KWO_TimerSet(999, 0, nullptr);  // 0 ms: returns at once
}

TEST_F(OsServices, Directories) {
  char buf[KWO_PATH_BUFSIZE];
  char path[KWO_PATH_BUFSIZE];
  ASSERT_EQ(KWO_OSWinGetCoreDir(path, 0), 1);
  EXPECT_NE(std::strstr(path, "libkwo"), nullptr) << path;
  // The second argument is the number of trailing path components to cut: 0 keeps the library
  // file, 1 gives its directory, and 2 gives the distribution directory compared below.
  ASSERT_EQ(KWO_OSWinGetCoreDir(buf, 1), 1);
  // Finding the text at position 0 is a prefix test. The added slash makes sure that a whole
  // component was cut and not part of a name.
  EXPECT_EQ(std::string(path).rfind(std::string(buf) + "/", 0), 0u) << buf;
  EXPECT_EQ(KWO_OSWinGetCoreDir(buf, 200), 0) << "more components than the path has";
  ASSERT_EQ(KWO_OSWinGetDistDir(buf), 1);
  char two[KWO_PATH_BUFSIZE];
  KWO_OSWinGetCoreDir(two, 2);
  EXPECT_STREQ(buf, two);
  char exe[KWO_PATH_BUFSIZE];
  KWO_OSWinGetModulePath(exe);
  EXPECT_NE(std::strstr(exe, "kwo_unit_tests"), nullptr) << exe;
  int minor = 0;
  EXPECT_EQ(KWO_OSWinGetVersion(&minor), 6);
  EXPECT_EQ(minor, 2);
  EXPECT_EQ(KWO_MSComImportIDispatch(nullptr), nullptr);
  EXPECT_EQ(KWO_MSComCreateControl(1, 2, 3, 4, nullptr), nullptr);
}

TEST_F(OsServices, ProcessFinishTerminatesAndReaps) {
  struct Case {
    const char *script;
    int terminate;
    // A child that exits reports its exit code; one ended by a signal reports 128 plus the signal
    // number, so SIGKILL (9) gives 137.
    int status;
  } cases[] = {
      {"exit 4", 0, 4},
      {"sleep 30", 1, 128 + SIGKILL},
  };
  for (const Case &c : cases) {
    const char *argv[] = {"sh", "-c", c.script, nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    if (!c.terminate) {
      // Wait for the end without reaping, so that the finish reads the status.
      siginfo_t info;
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    KWO_SFILE_CHILD child = {static_cast<int32_t>(pid), 0, 0};
    int status = -1;
    ASSERT_EQ(KWO_OSProcessFinish(&child, c.terminate, &status, MSG_RET), 1) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
    EXPECT_EQ(child.reaped, 1);
    // Once the child is reaped the system no longer knows it and waitpid fails with -1. A child
    // still running would give 0, an unreaped one its pid.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
  }
}

TEST_F(OsServices, NullHandle) {
  int fd = KWO_OSNullHandle(nullptr, nullptr, MSG_RET);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "x", 1), 1);
  char c;
  // The one descriptor must serve both directions: the write is accepted in full and the read
  // reports end of file at once.
  EXPECT_EQ(read(fd, &c, 1), 0);
  close(fd);
}

}  // namespace
