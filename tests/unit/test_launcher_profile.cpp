// The application launcher's INI reading: the private-profile lookup rules,
// the INI file's name from the program path, the BackColor rule. Tables of
// cases against one parsed file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "profile.hpp"

namespace {

using kwo_launcher::Profile;

const char* kIni =
    "\xEF\xBB\xBF; comment line\r\n"
    "orphan=before any section\r\n"
    "[Dialog]\r\n"
    "  Show =  false  \r\n"
    "Caption=\"  Quoted Caption  \"\n"
    "Single='x'\r"
    "Mixed=\"abc'\n"
    "Empty=\n"
    "Inner=a=b=c\n"
    "noequals line\n"
    "Caption=second caption ignored\n"
    "[ BUTTON1 ]\n"
    "show=True\n"
    "[button1]\n"
    "Action=in a second section of the same name\n"
    "[Long]\n"
    "V=";

TEST(LauncherProfile, Lookups) {
  const std::string long_value(300, 'v');
  Profile p = Profile::parse(std::string(kIni) + long_value + "\n");
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    std::string want;
  } cases[] = {
      {"DIALOG", "Show", "True", "false"},                 // names case-blind, value trimmed
      {"dialog", "SHOW", "True", "false"},
      {"DIALOG", "Caption", "", "  Quoted Caption  "},     // one pair of quotes removed, inside kept
      {"DIALOG", "Single", "", "x"},                       // single quotes too; a lone CR ends the line
      {"DIALOG", "Mixed", "", "\"abc'"},                   // unmatched quotes stay
      {"DIALOG", "Empty", "dflt", ""},                     // present but empty: not the default
      {"DIALOG", "Inner", "", "a=b=c"},                    // split at the first '='
      {"DIALOG", "Missing", "dflt", "dflt"},
      {"DIALOG", "noequals line", "dflt", "dflt"},
      {"", "orphan", "dflt", "dflt"},                      // keys before any section belong to none
      {"BUTTON1", "Show", "False", "True"},                // blanks inside the brackets trimmed
      {"BUTTON1", "Action", "", ""},                       // only the first section of a name is read
      {"NOSECTION", "Show", "False", "False"},
      {"Long", "V", "", std::string(Profile::kMaxValue, 'v')},  // 254 characters at most
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.get(c.section, c.key, c.def), c.want) << "[" << c.section << "] " << c.key;
}

TEST(LauncherProfile, MissingFile) {
  Profile p;
  EXPECT_FALSE(p.load("/nonexistent/dir/Viewer.ini"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(p.load("/"));  // not a regular file
  EXPECT_EQ(errno, EISDIR);
}

TEST(LauncherProfile, IniPath) {
  struct Case {
    const char* invoked;
    const char* want;
  } cases[] = {
      {"/opt/app/Viewer", "/opt/app/Viewer.ini"},      // no extension: appended
      {"/opt/app/Tool.com", "/opt/app/Tool.ini"},      // final extension replaced
      {"/opt/app/Tool.v2.bin", "/opt/app/Tool.v2.ini"},
      {"./dir.d/Viewer", "./dir.d/Viewer.ini"},        // a dot in a directory is not an extension
      {"/opt/.hidden", "/opt/.hidden.ini"},            // nor a leading dot of the file name
      {"Vi", "Vi.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(kwo_launcher::ini_path_for(c.invoked), c.want) << c.invoked;
}

TEST(LauncherProfile, BackColor) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"&H00FF00", 0x00FF00}, {"0x00FF00", 0x00FF00}, {"0xff0000", 0xFF0000},  // blue is the high byte
      {"FF0000", 0x000000},                                                   // "FF" replaced by "0x"
      {"", 0xFFFFFF}, {"x", 0xFFFFFF}, {"0x", 0xFFFFFF}, {"&Hzz", 0xFFFFFF},  // not a number: white
      {"0x12G", 0x12},                                                        // digits up to the first other
      {"0x1FF00FF00", 0xFF00},                                                // only the colour bytes
  };
  for (const Case& c : cases) EXPECT_EQ(kwo_launcher::back_color(c.text), c.want) << c.text;
}

}  // namespace
