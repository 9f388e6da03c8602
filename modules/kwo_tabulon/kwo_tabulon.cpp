// Relational databases through an ODBC driver manager (ODBC 2 call set): the
// classes KWODBDATABASE (one connection) and KWODBRECORDSET (the rows of a
// table or the result of a query, read through a scrollable cursor with block
// fetches into bound buffers), and DB_EXISTS and DIALOG_DBCONNECT.
//
// The connection and statement handles and the bound buffers live in the
// module, keyed by the object's heap id; the instance fields mirror what the
// language may see. Values always travel as bound parameters; table and
// column names pasted into statements are quoted with the driver's
// identifier quote; the parts of a connection string made from DATASOURCE,
// USER_ID and PASSWORD are brace-quoted; all texts are sized strings.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kwo_module.h"
#include "kwo/wdialogs.h"

namespace {

// ---- messages

KWO_MSG_DEF messages[] = {
    {"KWO_M_TABULON_ERROR", "%N%s"},
    {"KWO_M_TABULON_SYSERRMSG", "%NODBC %s"},
    {"KWO_M_TABULON_CONNEST", "%NDatabase connection already established."},
    {"KWO_M_TABULON_NOCONNEST", "%NDatabase connection not established."},
    {"KWO_M_TABULON_NODATASRC", "%NNo Data Source drivers available."},
    {"KWO_M_TABULON_NOOPSUPPORT", "%NOperation not supported by the ODBC driver"},
    {"KWO_M_TABULON_NOTABLES", "%NNo tables found in database."},
    {"KWO_M_TABULON_NOTAVAIL", "%NThe Tabulon sub-system not available on this platform: %s %s."},
    {"KWO_M_TABULON_MV_OUTOFRNG", "%NCursor location out of range"},
    {"KWO_M_TABULON_MV_NOTSUPP", "%NCursor move operation not supported by ODBC driver"},
    {"KWO_M_TABULON_MV_FAIL", "%NCursor move location failed"},
    {"KWO_M_TABULON_READONLY", "%NData source is read only"},
    {"KWO_M_TABULON_NOADDTOSQL", "%NUnable to add a record to the results of an SQL statement"},
    {"KWO_M_TABULON_NOPOSDEL", "%NPositioned record deletion is not support by the ODBC driver"},
    {"KWO_M_TABULON_BADCURPOS", "%NCursor position is undefined"},
    {"KWO_M_TABULON_BADFIELDNUM", "%NInvalid field number"},
    {"KWO_M_TABULON_UNSUPTYPE", "%NUnsupported type"},
    {"KWO_M_TABULON_NOPOSUPDATE", "%NPositioned record update is not supported by the ODBC driver"},
    {"KWO_M_TABULON_NOCOLS", "%NRecordset contains no columns"},
    {"KWO_M_TABULON_NOINFO", "%NUnable to obtain information"},
    {"KWO_M_TABULON_BADDATAFIELD", "%NUnable to locate field requiring data"},
    {"KWO_M_TABULON_CURSORCONNECT", "%NCursor Library property can only be changed before a connection is made"},
    {"KWO_M_TABULON_TABLEONLYOP", "%NOperation only valid with table recordsets."},
    {"KWO_M_TABULON_KEYWORD_REQ", "%NKeyword parameters required."},
    {"KWO_M_TABULON_NOAUTOINC", "%NUnable to set the value of an auto increment field"},
    {"KWO_M_TABULON_AUTOINC",
     "%NUnable to add a record to an record that only contains auto increment fields. Try SET_AUTOINCREMENT "
     "keyword."},
};
enum {
  M_ERROR = 0,
  M_SYSERRMSG = -1,
  M_CONNEST = -2,
  M_NOCONNEST = -3,
  M_NODATASRC = -4,
  M_NOOPSUPPORT = -5,
  M_NOTABLES = -6,
  M_MV_OUTOFRNG = -8,
  M_MV_NOTSUPP = -9,
  M_MV_FAIL = -10,
  M_NOPOSDEL = -13,
  M_BADCURPOS = -14,
  M_BADFIELDNUM = -15,
  M_UNSUPTYPE = -16,
  M_NOPOSUPDATE = -17,
  M_NOCOLS = -18,
  M_CURSORCONNECT = -21,
  M_KEYWORD_REQ = -23,
  M_NOAUTOINC = -24,
  M_AUTOINC = -25
};

KWO_MSG_BLOCK *g_block = nullptr;
SQLHENV g_env = SQL_NULL_HENV;
int g_verbose = 0;
unsigned g_cursor_counter = 0;

[[noreturn]] void fail(int code) {
  KWO_MessageFromBlock(g_block, code, MSG_LONGJMP);
  std::terminate();  // not reached: the message long-jumps
}
[[noreturn]] void fail_text(const std::string &text) {
  KWO_MessageFromBlock(g_block, M_ERROR, MSG_LONGJMP, text.c_str());
  std::terminate();
}

// ---- structures

#define TAG(name, type) {const_cast<char *>(name), nullptr, reinterpret_cast<void *>(type), 0}
#define END_TAGS {nullptr, nullptr, nullptr, 0}
KWO_TAGDEF db_tags[] = {TAG("KWODBDATABASE_TOP", TYP_LONG64), TAG("KWODBDATABASEVERSION", TYP_INT),
                        TAG("READONLY", TYP_BYTE),           TAG("ISCONNECTED", TYP_INT),
                        TAG("FETCHDIR", TYP_LONG),           TAG("POSOPS", TYP_LONG),
                        TAG("POSSTATEMENTS", TYP_LONG),      TAG("SCROLLCONCUR", TYP_LONG),
                        TAG("SCROLLOPTIONS", TYP_LONG),      TAG("STATICSENSE", TYP_LONG),
                        TAG("GETDATAEXT", TYP_LONG),         TAG("USINGCURSOR", TYP_LONG),
                        TAG("NSTATEMENTS", TYP_INT),         TAG("P_RECOBJS", TYP_POINTER),
                        TAG("HDBC", TYP_LONG64),             TAG("KWODBDATABASE_BOTTOM", TYP_LONG64),
                        END_TAGS};
KWO_TAGDEF rs_tags[] = {TAG("KWODBRECORDSET_TOP", TYP_LONG64), TAG("KWODBRECORDSETVERSION", TYP_INT),
                        TAG("ISTABLE", TYP_INT),              TAG("PDBOBJ", TYP_POINTER),
                        TAG("ISREADONLY", TYP_INT),           TAG("NFIELDS", TYP_INT),
                        TAG("CURROW", TYP_LONG),              TAG("SOURCE", TYP_STRING),
                        TAG("CURSORTYPE", TYP_LONG),          TAG("PFIELDS", TYP_POINTER),
                        TAG("PSDEF", TYP_POINTER),            TAG("ROWSTATUS", TYP_POINTER),
                        TAG("ROWSET", TYP_INT),               TAG("ROWPOS", TYP_INT),
                        TAG("HSTMT", TYP_LONG64),             TAG("HDBC", TYP_LONG64),
                        TAG("KWODBRECORDSET_BOTTOM", TYP_LONG64), END_TAGS};
KWO_TAGDEF date_tags[] = {TAG("YEAR", TYP_INT), TAG("MONTH", TYP_INT), TAG("DAY", TYP_INT), END_TAGS};
KWO_TAGDEF time_tags[] = {TAG("HOUR", TYP_INT), TAG("MINUTE", TYP_INT), TAG("SECOND", TYP_INT), END_TAGS};
KWO_TAGDEF timestamp_tags[] = {TAG("YEAR", TYP_INT),   TAG("MONTH", TYP_INT),  TAG("DAY", TYP_INT),
                               TAG("HOUR", TYP_INT),   TAG("MINUTE", TYP_INT), TAG("SECOND", TYP_INT),
                               TAG("FRACTION", TYP_LONG), END_TAGS};
KWO_TAGDEF field_tags[] = {TAG("CTYPE", TYP_INT),         TAG("SQLTYPE", TYP_INT),      TAG("KWOTYPE", TYP_INT),
                           TAG("ISAUTO", TYP_INT),        TAG("CANNULL", TYP_INT),      TAG("CBVALUEMAX", TYP_LONG64),
                           TAG("CBVALUELEN", TYP_POINTER), TAG("STRNAME", TYP_STRING),  TAG("HVIDDATA", TYP_POINTER),
                           TAG("PEXTRAROW", TYP_LONG64),  END_TAGS};
KWO_TAGDEF column_info_tags[] = {
    TAG("TABLE_QUALIFIER", TYP_STRING), TAG("TABLE_OWNER", TYP_STRING), TAG("TABLE_NAME", TYP_STRING),
    TAG("FIELD_NAME", TYP_STRING),      TAG("TYPE_NAME", TYP_STRING),   TAG("PRECISION", TYP_LONG),
    TAG("LENGTH", TYP_LONG),            TAG("SCALE", TYP_INT),          TAG("IS_NULLABLE", TYP_INT),
    TAG("IS_AUTOINCREMENT", TYP_INT),   TAG("IS_CASE_SENSITIVE", TYP_INT), TAG("IS_UPDATABLE", TYP_INT),
    TAG("KWO_TYPE", TYP_INT),           END_TAGS};
KWO_TAGDEF driver_info_tags[] = {TAG("DATASOURCE", TYP_STRING), TAG("DESCRIPTION", TYP_STRING), END_TAGS};
KWO_TAGDEF table_info_tags[] = {TAG("QUALIFIER", TYP_STRING), TAG("OWNER", TYP_STRING), TAG("NAME", TYP_STRING),
                                TAG("TYPE", TYP_STRING), END_TAGS};
#undef TAG
#undef END_TAGS

KWO_STRUCTDEF *g_db_def = nullptr, *g_rs_def = nullptr, *g_date_def = nullptr, *g_time_def = nullptr,
              *g_timestamp_def = nullptr, *g_column_info_def = nullptr, *g_driver_info_def = nullptr,
              *g_table_info_def = nullptr;
KWO_IDENT *g_date_id = nullptr, *g_time_id = nullptr, *g_timestamp_id = nullptr;

// ---- the ODBC result check

// The text of an ODBC failure, and whether the code is an error (every code
// but success, and success with information while not verbose).
bool odbc_text(SQLRETURN rc, SQLHDBC hdbc, SQLHSTMT hstmt, const char *fn, std::string &text) {
  if (rc == SQL_SUCCESS) return false;
  if (rc == SQL_SUCCESS_WITH_INFO && !g_verbose) return false;
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR msg[512] = {0};
  SQLSMALLINT len = 0;
  std::string message;
  if (SQLError(g_env, hdbc, hstmt, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS &&
      std::strlen(reinterpret_cast<char *>(msg)) == 0) {
    message = "Unknown ODBC system error.";
    state[0] = 0;
    native = 0;
  } else {
    message = reinterpret_cast<char *>(msg);
  }
  if (std::strncmp(reinterpret_cast<char *>(state), "00000", 5) == 0) return false;
  if (message.size() < 2) message = "Unknown ODBC system error.";
  if (g_verbose)
    text = std::string("SQL Function=") + fn + ",STATE=" + reinterpret_cast<char *>(state) +
           ",CODE=" + std::to_string(native) + ", " + message;
  else
    text = message;
  return true;
}

// Reports an ODBC result: an error with the caller's action, success with
// information as information while verbose. Answers 1 on an error.
int check(SQLRETURN rc, SQLHDBC hdbc, SQLHSTMT hstmt, const char *fn, int action) {
  std::string text;
  if (!odbc_text(rc, hdbc, hstmt, fn, text)) return 0;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    KWO_MessageFromBlock(g_block, M_SYSERRMSG, MSG_INFO, text.c_str());
    return 0;
  }
  KWO_MessageFromBlock(g_block, M_SYSERRMSG, action, text.c_str());
  return 1;
}

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

void ensure_env() {
  if (g_env != SQL_NULL_HENV) return;
  SQLRETURN rc = SQLAllocEnv(&g_env);
  if (!ok(rc)) {
    g_env = SQL_NULL_HENV;
    KWO_MessageFromBlock(g_block, M_SYSERRMSG, MSG_LONGJMP, "Unable to allocate the ODBC environment");
  }
}

// ---- small helpers

std::string text_of(const KWO_STRING &s) { return s.slen > 0 ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

// The text of a STRING scalar keyword or argument; other values are refused
// before any text is read.
std::string string_arg(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return text_of(v->value.str);
}

void out_value(KWO_VARIABLE *out, KWO_VARIABLE *tmp) {
  if (out) KWO_VarCopy(tmp, out);
  else KWO_Deltmp(tmp);
}

// A pointer heap variable that owns a copy of the value (nothing when the
// value is null).
KWO_HVID new_pointer(KWO_VARIABLE *tmp) {
  struct Back {
    KWO_VARIABLE *t;
    ~Back() { KWO_Deltmp(t); }
  } back{tmp};
  return KWO_HeapVarNew(TYP_POINTER, tmp, KWO_HVNEW_MOVE, MSG_LONGJMP)->id;
}

// A name quoted with the driver's identifier quote (doubled inside), dotted
// names part by part; unquoted when the driver has no quote character.
std::string quote_name(const std::string &name, const std::string &q) {
  if (q.empty() || q == " ") return name;
  std::string r, part;
  auto flush = [&]() {
    r += q;
    for (char c : part) {
      r += c;
      if (std::string(1, c) == q) r += c;
    }
    r += q;
    part.clear();
  };
  for (char c : name) {
    if (c == '.') {
      flush();
      r += '.';
    } else {
      part += c;
    }
  }
  flush();
  return r;
}

// ---- the database objects

struct Db {
  SQLHDBC hdbc = SQL_NULL_HDBC;
  bool connected = false;
  bool readonly = false;
  SQLUINTEGER fetchdir = 0, posops = 0, posstatements = 0, scrollconcur = 0, scrolloptions = 0, staticsense = 0,
              getdataext = 0;
  SQLULEN usingcursor = 0;
  std::vector<KWO_HVID> recordsets;
  std::string quote;
};
// The module's records of live objects; never destroyed, as objects still
// open at exit keep their handles to the end.
auto &g_dbs = *new std::map<KWO_HVID, Db>;

KWO_HVID self_id(KWO_VARIABLE *self) { return self->value.hvid; }

kwo_module::ClassPart db_part(KWO_VARIABLE *self) { return kwo_module::ClassPart::of(g_db_def, "KWODBDATABASE", self); }

// The module's record of a database object; an object the module did not
// make (restored from a save file) has none and is refused.
Db &db_of(KWO_VARIABLE *self) {
  db_part(self);
  auto it = g_dbs.find(self_id(self));
  if (it == g_dbs.end()) fail(M_NOCONNEST);
  return it->second;
}

// The instance fields that mirror the module's record.
void mirror_db(const kwo_module::ClassPart &p, const Db &d) {
  *p.field<UCHAR>("READONLY") = d.readonly ? 1 : 0;
  *p.field<KWO_INT>("ISCONNECTED") = d.connected ? 1 : 0;
  *p.field<KWO_LONG>("FETCHDIR") = static_cast<KWO_LONG>(d.fetchdir);
  *p.field<KWO_LONG>("POSOPS") = static_cast<KWO_LONG>(d.posops);
  *p.field<KWO_LONG>("POSSTATEMENTS") = static_cast<KWO_LONG>(d.posstatements);
  *p.field<KWO_LONG>("SCROLLCONCUR") = static_cast<KWO_LONG>(d.scrollconcur);
  *p.field<KWO_LONG>("SCROLLOPTIONS") = static_cast<KWO_LONG>(d.scrolloptions);
  *p.field<KWO_LONG>("STATICSENSE") = static_cast<KWO_LONG>(d.staticsense);
  *p.field<KWO_LONG>("GETDATAEXT") = static_cast<KWO_LONG>(d.getdataext);
  *p.field<KWO_LONG>("USINGCURSOR") = static_cast<KWO_LONG>(d.usingcursor);
  *p.field<KWO_INT>("NSTATEMENTS") = static_cast<KWO_INT>(d.recordsets.size());
  *p.field<KWO_LONG64>("HDBC") = static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(d.hdbc));
}

KWO_VARIABLE *db_init(int, KWO_VARIABLE *argv[], char *) {
  kwo_module::ClassPart p = db_part(argv[0]);
  ensure_env();
  SQLHDBC hdbc = SQL_NULL_HDBC;
  SQLRETURN rc = SQLAllocConnect(g_env, &hdbc);
  if (check(rc, SQL_NULL_HDBC, SQL_NULL_HSTMT, "SQLAllocConnect", MSG_INFO)) return KWO_GettmpInt(0);
  Db &d = g_dbs[self_id(argv[0])];
  d = Db{};
  d.hdbc = hdbc;
  *p.field<KWO_INT>("KWODBDATABASEVERSION") = 2;
  *p.field<KWO_HVID>("P_RECOBJS") = 0;
  mirror_db(p, d);
  return KWO_GettmpInt(1);
}

SQLUINTEGER info_number(SQLHDBC hdbc, SQLUSMALLINT item, bool &failed) {
  char buf[1024] = {0};
  SQLSMALLINT len = 0;
  if (check(SQLGetInfo(hdbc, item, buf, sizeof buf, &len), hdbc, SQL_NULL_HSTMT, "SQLGetInfo", MSG_RET))
    failed = true;
  SQLUINTEGER v = 0;
  std::memcpy(&v, buf, sizeof v);  // 16-bit answers leave the zeroed high bytes
  return v;
}

std::string info_text(SQLHDBC hdbc, SQLUSMALLINT item, int action, bool *failed = nullptr) {
  char buf[1024] = {0};
  SQLSMALLINT len = 0;
  if (check(SQLGetInfo(hdbc, item, buf, sizeof buf - 1, &len), hdbc, SQL_NULL_HSTMT, "SQLGetInfo", action) &&
      failed)
    *failed = true;
  return buf;
}

// Reads what the driver offers after connecting; false when a query failed.
bool read_driver_info(Db &d) {
  bool failed = false;
  d.readonly = info_text(d.hdbc, SQL_DATA_SOURCE_READ_ONLY, MSG_RET, &failed).compare(0, 1, "Y") == 0;
  if (!failed) d.fetchdir = info_number(d.hdbc, SQL_FETCH_DIRECTION, failed);
  if (!failed) d.posops = info_number(d.hdbc, SQL_POS_OPERATIONS, failed);
  if (!failed) d.scrollconcur = info_number(d.hdbc, SQL_SCROLL_CONCURRENCY, failed);
  if (!failed) d.scrolloptions = info_number(d.hdbc, SQL_SCROLL_OPTIONS, failed);
  if (!failed)
    d.posstatements = info_number(
        d.hdbc, (d.scrolloptions & 0x2) ? SQL_KEYSET_CURSOR_ATTRIBUTES1 : SQL_STATIC_CURSOR_ATTRIBUTES1, failed);
  if (!failed) d.staticsense = info_number(d.hdbc, SQL_STATIC_SENSITIVITY, failed);
  if (!failed) d.getdataext = info_number(d.hdbc, SQL_GETDATA_EXTENSIONS, failed);
  if (!failed) d.quote = info_text(d.hdbc, SQL_IDENTIFIER_QUOTE_CHAR, MSG_RET, &failed);
  if (!failed) {
    SQLULEN cur = 0;
    if (check(SQLGetConnectOption(d.hdbc, SQL_ODBC_CURSORS, &cur), d.hdbc, SQL_NULL_HSTMT, "SQLGetConnectOption",
              MSG_RET))
      failed = true;
    d.usingcursor = cur;
  }
  return !failed;
}

void connect(KWO_VARIABLE *self, Db &d, const std::string &conn) {
  check(SQLSetConnectOption(d.hdbc, SQL_ODBC_CURSORS, d.usingcursor ? SQL_CUR_USE_ODBC : SQL_CUR_USE_IF_NEEDED),
        d.hdbc, SQL_NULL_HSTMT, "SQLSetConnectOption", MSG_RET);
  std::vector<SQLCHAR> in(conn.begin(), conn.end());
  in.push_back(0);
  SQLCHAR out[2048];
  SQLSMALLINT out_len = 0;
  SQLRETURN rc = SQLDriverConnect(d.hdbc, nullptr, in.data(), SQL_NTS, out, sizeof out, &out_len,
                                  SQL_DRIVER_NOPROMPT);
  std::fill(in.begin(), in.end(), 0);  // the text may hold a password
  std::fill(std::begin(out), std::end(out), 0);
  if (check(rc, d.hdbc, SQL_NULL_HSTMT, "SQLDriverConnect", MSG_LONGJMP)) return;
  if (read_driver_info(d)) {
    d.connected = true;
  } else {
    SQLDisconnect(d.hdbc);
  }
  mirror_db(db_part(self), d);
}

// "NAME=value" for the user and password: a value holding a character that
// could end the attribute or start another is put in braces, so that it
// cannot add attributes to the string; a value holding "}" could close the
// braces and is refused. Plain values stay plain, as every driver reads them.
std::string attribute(const char *name, const std::string &value, const char *keyword) {
  if (value.find('}') != std::string::npos)
    fail_text(std::string("The value of ") + keyword + " must not contain '}'.");
  bool plain = value.find_first_of(";{=") == std::string::npos && (value.empty() || (value.front() != ' ' && value.back() != ' '));
  return std::string(name) + "=" + (plain ? value : "{" + value + "}");
}

// "DSN=name": data source names may not hold the characters that ODBC
// reserves, so such a name is refused rather than quoted (drivers look the
// name up as written).
std::string dsn_attribute(const std::string &name) {
  if (name.find_first_of("[]{}(),;?*=!@") != std::string::npos)
    fail_text("Invalid data source name: '" + name + "'.");
  return "DSN=" + name;
}

struct ConnectKw {
  int kw_free;
  KWO_VARIABLE *connection;
  KWO_VARIABLE *datasource;
  KWO_VARIABLE *password;
  KWO_VARIABLE *user_id;
};
KWO_KWDEF connect_kw[] = {
    {"CONNECTION", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ConnectKw, connection)},
    {"DATASOURCE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ConnectKw, datasource)},
    {"PASSWORD", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ConnectKw, password)},
    {"USER_ID", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ConnectKw, user_id)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The connection string of CONNECT and DIALOG_DBCONNECT.
std::string connection_string(const ConnectKw &kw) {
  std::string s;
  if (kw.connection) s = string_arg(kw.connection);
  if (kw.datasource) s = dsn_attribute(string_arg(kw.datasource));
  if (kw.user_id) s += ";" + attribute("UID", string_arg(kw.user_id), "USER_ID");
  if (kw.password) s += ";" + attribute("PWD", string_arg(kw.password), "PASSWORD");
  return s;
}

void db_connect(int argc, KWO_VARIABLE *argv[], char *argk) {
  ConnectKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, connect_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Db &d = db_of(argv[0]);
  if (d.connected) fail(M_CONNEST);
  std::string conn = connection_string(kw);
  connect(argv[0], d, conn);
  std::fill(conn.begin(), conn.end(), 0);
}

// The data sources the driver manager knows: (name, description) pairs.
// Every entry counts, also those reported with information (a name longer
// than the buffer would otherwise end the list early).
std::vector<std::pair<std::string, std::string>> data_sources() {
  ensure_env();
  std::vector<std::pair<std::string, std::string>> list;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR name[SQL_MAX_DSN_LENGTH * 8 + 1] = {0}, desc[1024] = {0};
    SQLSMALLINT nl = 0, dl = 0;
    SQLRETURN rc = SQLDataSources(g_env, dir, name, sizeof name, &nl, desc, sizeof desc, &dl);
    if (!ok(rc)) break;
    if (name[0]) list.emplace_back(reinterpret_cast<char *>(name), reinterpret_cast<char *>(desc));
    dir = SQL_FETCH_NEXT;
  }
  return list;
}

// The connection dialog of the toolkit in place of the driver manager's
// prompt (unixODBC has none): the data source from a droplist, the user id
// and the password. Cancelled, or without a display, nothing is connected
// and nothing printed. The typed password is wiped once used.
void connect_by_dialog(KWO_VARIABLE *self, Db &d, KWO_WINDOW parent, KWO_VARIABLE *user_id) {
  std::vector<std::pair<std::string, std::string>> list = data_sources();
  std::vector<const char *> names;
  for (const auto &e : list) names.push_back(e.first.c_str());
  KWO_WIDGET_CONNECT_DIALOG c{};
  c.parent = parent;
  c.sources = names.data();
  c.nsources = static_cast<int>(names.size());
  c.chosen = names.empty() ? -1 : 0;
  if (user_id) {
    std::string u = string_arg(user_id);
    std::snprintf(c.user_id, sizeof c.user_id, "%s", u.c_str());
  }
  struct Wipe {
    KWO_WIDGET_CONNECT_DIALOG &c;
    ~Wipe() { explicit_bzero(c.password, sizeof c.password); }
  } wipe{c};
  if (!KWO_WidgetConnectDialog(&c) || c.chosen < 0 || c.chosen >= c.nsources) return;
  std::string conn = dsn_attribute(list[static_cast<size_t>(c.chosen)].first);
  if (c.user_id[0]) conn += ";" + attribute("UID", c.user_id, "USER_ID");
  if (c.password[0]) conn += ";" + attribute("PWD", c.password, "PASSWORD");
  struct WipeText {
    std::string &s;
    ~WipeText() { explicit_bzero(s.data(), s.size()); }
  } wipe_conn{conn};
  connect(self, d, conn);
}

// DIALOG_DBCONNECT: the widget lock is held while the dialog may be open,
// parented on the widget DIALOG_PARENT names (0: the main window). Given a
// data source the connection is made from what is given; without one the
// connection dialog asks for it (parented on that window), and with no
// screen to show it on it answers cancelled, which is no error.
struct DialogKw {
  int kw_free;
  KWO_VARIABLE *datasource;
  KWO_LONG dialog_parent;
  KWO_STRING display_name;
  KWO_VARIABLE *password;
  KWO_VARIABLE *user_id;
};
KWO_KWDEF dialog_kw[] = {
    {"DATASOURCE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DialogKw, datasource)},
    {"DIALOG_PARENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DialogKw, dialog_parent)},
    {"DISPLAY_NAME", TYP_STRING, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DialogKw, display_name)},
    {"PASSWORD", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DialogKw, password)},
    {"USER_ID", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DialogKw, user_id)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *dialog_dbconnect(int argc, KWO_VARIABLE *argv[], char *argk) {
  DialogKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, dialog_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Db &d = db_of(argv[0]);
  if (d.connected) fail(M_CONNEST);
  struct WidgetLock {
    WidgetLock() { KWO_WidgetStubLock(1); }
    ~WidgetLock() { KWO_WidgetStubLock(0); }
  } lock;
  const char *display = kw.display_name.s ? kw.display_name.s : "";
  KWO_WINDOW parent = KWO_WidgetStubGetParent(static_cast<KWO_ULONG>(kw.dialog_parent), display);
  if (!kw.datasource) {
    connect_by_dialog(argv[0], d, parent, kw.user_id);
    return KWO_GettmpInt(d.connected ? 1 : 0);
  }
  ConnectKw ck{};
  ck.datasource = kw.datasource;
  ck.user_id = kw.user_id;
  ck.password = kw.password;
  std::string conn = connection_string(ck);
  connect(argv[0], d, conn);
  std::fill(conn.begin(), conn.end(), 0);
  return KWO_GettmpInt(d.connected ? 1 : 0);
}

KWO_VARIABLE *db_exists(int, KWO_VARIABLE *[], char *) {
  ensure_env();
  return KWO_GettmpInt(1);
}

// A statement handle freed when the call ends, however it ends.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h != SQL_NULL_HSTMT) SQLFreeStmt(h, SQL_DROP);
  }
};

Db &connected_db(KWO_VARIABLE *self) {
  Db &d = db_of(self);
  if (!d.connected) fail(M_NOCONNEST);
  return d;
}

void alloc_stmt(Db &d, Stmt &s) {
  check(SQLAllocStmt(d.hdbc, &s.h), d.hdbc, SQL_NULL_HSTMT, "SQLAllocStmt", MSG_LONGJMP);
}

void db_executesql(int, KWO_VARIABLE *argv[], char *) {
  Db &d = connected_db(argv[0]);
  std::string sql = string_arg(argv[1]);
  Stmt s;
  alloc_stmt(d, s);
  std::vector<SQLCHAR> text(sql.begin(), sql.end());
  text.push_back(0);
  check(SQLExecDirect(s.h, text.data(), static_cast<SQLINTEGER>(sql.size())), d.hdbc, s.h, "SQLExecDirect",
        MSG_LONGJMP);
  check(SQLTransact(g_env, d.hdbc, SQL_COMMIT), d.hdbc, s.h, "SQLTransact", MSG_LONGJMP);
}

KWO_VARIABLE *db_getdatasources(int, KWO_VARIABLE *argv[], char *) {
  db_part(argv[0]);
  std::vector<std::pair<std::string, std::string>> list = data_sources();
  if (list.empty()) fail(M_NODATASRC);
  KWO_VARIABLE *r;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(list.size());
  auto *data = reinterpret_cast<KWO_STRING *>(KWO_MakeTempStructVector(g_driver_info_def, n, &r, 1));
  for (size_t i = 0; i < list.size(); ++i) {
    KWO_StrStore(&data[2 * i], list[i].first.c_str());
    KWO_StrStore(&data[2 * i + 1], list[i].second.c_str());
  }
  return r;
}

KWO_VARIABLE *db_gettables(int, KWO_VARIABLE *argv[], char *) {
  Db &d = connected_db(argv[0]);
  SQLUSMALLINT supported = 0;
  check(SQLGetFunctions(d.hdbc, SQL_API_SQLTABLES, &supported), d.hdbc, SQL_NULL_HSTMT, "SQLGetFunctions",
        MSG_LONGJMP);
  if (!supported) fail(M_NOOPSUPPORT);
  Stmt s;
  alloc_stmt(d, s);
  check(SQLTables(s.h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), d.hdbc, s.h, "SQLTables", MSG_LONGJMP);
  // Columns 1 to 4 read row by row; a NULL column gives the empty text.
  std::vector<std::vector<std::string>> rows;
  while (ok(SQLFetch(s.h))) {
    std::vector<std::string> row;
    for (SQLUSMALLINT c = 1; c <= 4; ++c) {
      char buf[1024] = {0};
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(s.h, c, SQL_C_CHAR, buf, sizeof buf, &ind);
      row.emplace_back(ok(rc) && ind != SQL_NULL_DATA ? buf : "");
    }
    rows.push_back(row);
  }
  if (rows.empty()) fail(M_NOTABLES);
  KWO_VARIABLE *r;
  auto *data = reinterpret_cast<KWO_STRING *>(
      KWO_MakeTempStructVector(g_table_info_def, static_cast<KWO_MEMINT>(rows.size()), &r, 1));
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t c = 0; c < 4; ++c) KWO_StrStore(&data[4 * i + c], rows[i][c].c_str());
  return r;
}

struct DbPropKw {
  int kw_free;
  KWO_VARIABLE *can_get_tables, *dbms_name, *dbms_version, *driver_odbc_level, *driver_version, *is_connected,
      *is_readonly, *max_connections, *max_recordsets, *odbc_level, *sql_level, *sql_server_name, *user_name,
      *use_cursor_lib;
};
#define OUT(name, field) \
  {name, TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DbPropKw, field)}
KWO_KWDEF db_prop_kw[] = {OUT("CAN_GET_TABLES", can_get_tables),
                          OUT("DBMS_NAME", dbms_name),
                          OUT("DBMS_VERSION", dbms_version),
                          OUT("DRIVER_ODBC_LEVEL", driver_odbc_level),
                          OUT("DRIVER_VERSION", driver_version),
                          OUT("IS_CONNECTED", is_connected),
                          OUT("IS_READONLY", is_readonly),
                          OUT("MAX_CONNECTIONS", max_connections),
                          OUT("MAX_RECORDSETS", max_recordsets),
                          OUT("ODBC_LEVEL", odbc_level),
                          OUT("SQL_LEVEL", sql_level),
                          OUT("SQL_SERVER_NAME", sql_server_name),
                          OUT("USER_NAME", user_name),
                          OUT("USE_CURSOR_LIB", use_cursor_lib),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OUT

void db_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  DbPropKw kw{};
  int n = KWO_KWProcessByOffset(argc, argv, argk, db_prop_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (argc - n <= 0 && !argk) fail(M_KEYWORD_REQ);
  Db &d = db_of(argv[0]);
  KWO_VARIABLE *outs[] = {kw.can_get_tables, kw.dbms_name, kw.dbms_version, kw.driver_odbc_level, kw.driver_version,
                          kw.is_connected, kw.is_readonly, kw.max_connections, kw.max_recordsets, kw.odbc_level,
                          kw.sql_level, kw.sql_server_name, kw.user_name, kw.use_cursor_lib};
  if (std::none_of(std::begin(outs), std::end(outs), [](KWO_VARIABLE *v) { return v != nullptr; }))
    fail(M_KEYWORD_REQ);
  if (kw.is_connected) out_value(kw.is_connected, KWO_GettmpLong(d.connected ? 1 : 0));
  if (kw.use_cursor_lib) out_value(kw.use_cursor_lib, KWO_GettmpLong(static_cast<KWO_LONG>(d.usingcursor & 1)));
  if (kw.can_get_tables) {
    SQLUSMALLINT s = 0;
    if (!ok(SQLGetFunctions(d.hdbc, SQL_API_SQLTABLES, &s))) s = 0;
    out_value(kw.can_get_tables, KWO_GettmpLong(s ? 1 : 0));
  }
  const struct {
    KWO_VARIABLE *out;
    SQLUSMALLINT item;
    bool text;
  } infos[] = {{kw.dbms_name, SQL_DBMS_NAME, true},
               {kw.dbms_version, SQL_DBMS_VER, true},
               {kw.driver_version, SQL_DRIVER_VER, true},
               {kw.driver_odbc_level, SQL_DRIVER_ODBC_VER, true},
               {kw.max_connections, SQL_MAX_DRIVER_CONNECTIONS, false},
               {kw.max_recordsets, SQL_MAX_CONCURRENT_ACTIVITIES, false},
               {kw.odbc_level, SQL_ODBC_API_CONFORMANCE, false},
               {kw.sql_level, SQL_ODBC_SQL_CONFORMANCE, false},
               {kw.sql_server_name, SQL_SERVER_NAME, true},
               {kw.user_name, SQL_USER_NAME, true}};
  bool any_driver = kw.is_readonly != nullptr;
  for (const auto &i : infos) any_driver = any_driver || i.out;
  if (any_driver && !d.connected) fail(M_NOCONNEST);
  if (kw.is_readonly) out_value(kw.is_readonly, KWO_GettmpLong(d.readonly ? 1 : 0));
  for (const auto &i : infos) {
    if (!i.out) continue;
    if (i.text) {
      out_value(i.out, KWO_StrToSTRING(info_text(d.hdbc, i.item, MSG_LONGJMP).c_str()));
    } else {
      SQLUSMALLINT v = 0;
      SQLSMALLINT len = 0;
      check(SQLGetInfo(d.hdbc, i.item, &v, sizeof v, &len), d.hdbc, SQL_NULL_HSTMT, "SQLGetInfo", MSG_LONGJMP);
      out_value(i.out, KWO_GettmpInt(static_cast<KWO_INT>(v)));
    }
  }
}

struct DbSetKw {
  int kw_free;
  int cursor_given;
  KWO_LONG cursor;
  int verbose_given;
  KWO_LONG verbose;
};
KWO_KWDEF db_set_kw[] = {
    {"USE_CURSOR_LIB", TYP_LONG, 1, 0, KWO_KW_GIVEN2(DbSetKw, cursor_given), KWO_KW_OFFSETOF2(DbSetKw, cursor)},
    {"VERBOSE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(DbSetKw, verbose_given), KWO_KW_OFFSETOF2(DbSetKw, verbose)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void db_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  DbSetKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, db_set_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (!kw.cursor_given && !kw.verbose_given) fail(M_KEYWORD_REQ);
  Db &d = db_of(argv[0]);
  if (kw.verbose_given) g_verbose = kw.verbose ? 1 : 0;
  if (kw.cursor_given) {
    if (d.connected) fail(M_CURSORCONNECT);
    d.usingcursor = kw.cursor ? 1 : 0;
    mirror_db(db_part(argv[0]), d);
  }
}

// ---- record sets

struct Column {
  std::string name;
  SQLSMALLINT sqltype = 0, ctype = 0, nullable = 0;
  SQLULEN size = 0;
  bool is_auto = false, is_unsigned = false, is_long = false;
  int kwotype = 0;
  SQLLEN slot = 0;               // bytes per row (0 for a long column)
  std::vector<char> data;        // rowset + 1 slots
  std::vector<SQLLEN> len;       // rowset + 1 length/indicator values
  std::string long_value;        // a long value being sent
  bool long_given = false;
  char *at(int row) { return data.data() + static_cast<size_t>(row) * static_cast<size_t>(slot); }
};

struct Rs {
  KWO_HVID db_id = 0;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  SQLHDBC hdbc = SQL_NULL_HDBC;
  bool is_table = false, readonly = false;
  std::string source;
  int rowset = 1, rowpos = 0;
  KWO_LONG currow = -1;
  SQLULEN cursortype = 0;
  std::vector<Column> cols;
  std::vector<SQLUSMALLINT> status;
  KWO_STRUCTDEF *record = nullptr;
  std::string cursor_name;
  // ADDRECORD's INSERT, prepared once and run again while its text is the
  // same (freed with the record set).
  SQLHSTMT insert = SQL_NULL_HSTMT;
  std::string insert_sql;
};
auto &g_rss = *new std::map<KWO_HVID, Rs>;

kwo_module::ClassPart rs_part(KWO_VARIABLE *self) {
  return kwo_module::ClassPart::of(g_rs_def, "KWODBRECORDSET", self);
}

Rs &rs_of(KWO_VARIABLE *self) {
  rs_part(self);
  auto it = g_rss.find(self_id(self));
  if (it == g_rss.end()) fail(M_BADCURPOS);
  return it->second;
}

// The database of a record set (its CLEANUP destroys its record sets first,
// so it is there while they are).
Db &db_of_rs(const Rs &r) {
  auto it = g_dbs.find(r.db_id);
  if (it == g_dbs.end()) fail(M_NOCONNEST);
  return it->second;
}

void mirror_rs(KWO_VARIABLE *self, const Rs &r) {
  kwo_module::ClassPart p = rs_part(self);
  *p.field<KWO_INT>("ISTABLE") = r.is_table ? 1 : 0;
  *p.field<KWO_INT>("ISREADONLY") = r.readonly ? 1 : 0;
  *p.field<KWO_INT>("NFIELDS") = static_cast<KWO_INT>(r.cols.size());
  *p.field<KWO_LONG>("CURROW") = r.currow;
  *p.field<KWO_LONG>("CURSORTYPE") = static_cast<KWO_LONG>(r.cursortype);
  *p.field<KWO_INT>("ROWSET") = r.rowset;
  *p.field<KWO_INT>("ROWPOS") = r.rowpos;
  *p.field<KWO_LONG64>("HSTMT") = static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(r.hstmt));
  *p.field<KWO_LONG64>("HDBC") = static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(r.hdbc));
}

SQLRETURN fetch(Rs &r, SQLUSMALLINT dir, SQLLEN row) {
  SQLULEN rows = 0;
  std::fill(r.status.begin(), r.status.end(), SQL_ROW_NOROW);
  return SQLExtendedFetch(r.hstmt, dir, row, &rows, r.status.data());
}

// Language type, C type and slot bytes of a column (the slot of a CHAR or
// VARCHAR column holds its characters in UTF-8: up to four bytes each).
void classify(Column &c) {
  const SQLULEN size = c.size;
  auto chars = [&](SQLULEN per, SQLULEN extra, SQLLEN dflt) {
    c.slot = (static_cast<SQLLEN>(size) <= 0 || size > (1u << 24)) ? dflt : static_cast<SQLLEN>(per * size + extra);
  };
  switch (c.sqltype) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      c.ctype = SQL_C_CHAR, c.kwotype = TYP_STRING, chars(4, 1, 1025);
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      c.ctype = SQL_C_CHAR, c.kwotype = TYP_STRING, chars(1, 3, 257);
      break;
    case SQL_INTEGER:
      c.ctype = c.is_unsigned ? SQL_C_ULONG : SQL_C_SLONG, c.kwotype = c.is_unsigned ? TYP_ULONG : TYP_LONG, c.slot = 4;
      break;
    case SQL_SMALLINT:
      c.ctype = c.is_unsigned ? SQL_C_USHORT : SQL_C_SSHORT, c.kwotype = c.is_unsigned ? TYP_UINT : TYP_INT,
      c.slot = 2;
      break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      c.ctype = SQL_C_DOUBLE, c.kwotype = TYP_DOUBLE, c.slot = 8;
      break;
    case SQL_REAL:
      c.ctype = SQL_C_FLOAT, c.kwotype = TYP_FLOAT, c.slot = 4;
      break;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      c.ctype = SQL_C_DATE, c.kwotype = TYP_STRUCT, c.slot = 6;
      break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      c.ctype = SQL_C_TIME, c.kwotype = TYP_STRUCT, c.slot = 6;
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      c.ctype = SQL_C_TIMESTAMP, c.kwotype = TYP_STRUCT, c.slot = 16;
      break;
    case SQL_BIT:
    case SQL_TINYINT:
      c.ctype = SQL_C_UTINYINT, c.kwotype = TYP_BYTE, c.slot = 1;
      break;
    case SQL_BIGINT:
      c.ctype = c.is_unsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT, c.kwotype = c.is_unsigned ? TYP_ULONG64 : TYP_LONG64,
      c.slot = 8;
      break;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
      c.ctype = c.sqltype == SQL_LONGVARCHAR ? SQL_C_CHAR : SQL_C_BINARY, c.kwotype = TYP_BYTE, c.is_long = true,
      c.slot = 0;
      break;
    default:
      c.ctype = SQL_C_BINARY, c.kwotype = TYP_BYTE, chars(1, 0, 1024);
  }
}

KWO_STRUCTDEF *date_def_of(SQLSMALLINT ctype) {
  return ctype == SQL_C_DATE ? g_date_def : ctype == SQL_C_TIME ? g_time_def : g_timestamp_def;
}

// The record structure's tag for a column: the name in upper case with every
// character a tag name cannot hold written "_" (a leading digit gets a "_"
// before it), made unique among the earlier tags by a number.
std::string tag_name(const std::string &column, const std::vector<std::string> &earlier) {
  std::string t;
  for (unsigned char ch : column) {
    char u = static_cast<char>(std::toupper(ch));
    t += (std::isalnum(static_cast<unsigned char>(u)) && ch < 128) || u == '_' || u == '$' ? u : '_';
  }
  if (t.empty() || std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '$') t = "_" + t;
  std::string r = t;
  for (int k = 2; std::find(earlier.begin(), earlier.end(), r) != earlier.end(); ++k) r = t + "_" + std::to_string(k);
  return KWO_StructTagIdentHash(r.c_str(), 1)->name;
}

// Binds every column; the record structure mirrors a row. False on failure.
bool bind_columns(Rs &r) {
  SQLSMALLINT n = 0;
  if (check(SQLNumResultCols(r.hstmt, &n), r.hdbc, r.hstmt, "SQLNumResultCols", MSG_RET)) return false;
  r.cols.assign(static_cast<size_t>(n), Column{});
  std::vector<KWO_TAGDEF> tags;
  std::vector<std::string> tag_names;
  tag_names.reserve(static_cast<size_t>(n));
  for (SQLUSMALLINT i = 1; i <= n; ++i) {
    Column &c = r.cols[i - 1];
    SQLCHAR name[512] = {0};
    SQLSMALLINT nl = 0, dec = 0;
    if (check(SQLDescribeCol(r.hstmt, i, name, sizeof name, &nl, &c.sqltype, &c.size, &dec, &c.nullable), r.hdbc,
              r.hstmt, "SQLDescribeCol", MSG_RET))
      return false;
    c.name = reinterpret_cast<char *>(name);
    SQLLEN attr = 0;
    if (ok(SQLColAttributes(r.hstmt, i, SQL_COLUMN_UNSIGNED, nullptr, 0, nullptr, &attr))) c.is_unsigned = attr != 0;
    attr = 0;
    if (check(SQLColAttributes(r.hstmt, i, SQL_COLUMN_AUTO_INCREMENT, nullptr, 0, nullptr, &attr), r.hdbc, r.hstmt,
              "SQLColAttributes", MSG_RET))
      return false;
    c.is_auto = attr != 0;
    classify(c);
    c.len.assign(static_cast<size_t>(r.rowset + 1), c.slot);
    if (!c.is_long) {
      c.data.assign(static_cast<size_t>(c.slot) * static_cast<size_t>(r.rowset + 1), 0);
      if (check(SQLBindCol(r.hstmt, i, c.ctype, c.data.data(), c.slot, c.len.data()), r.hdbc, r.hstmt, "SQLBindCol",
                MSG_RET))
        return false;
    }
    tag_names.push_back(tag_name(c.name, tag_names));
    KWO_TAGDEF t{const_cast<char *>(tag_names.back().c_str()), nullptr, nullptr, 0};
    if (c.kwotype == TYP_STRUCT) {
      t.type = date_def_of(c.ctype);
    } else if (c.is_long) {
      t.type = reinterpret_cast<void *>(TYP_POINTER);
    } else if (c.ctype == SQL_C_BINARY) {
      static thread_local std::vector<std::vector<KWO_MEMINT>> dims;
      dims.push_back({1, c.slot});
      t.dims = dims.back().data();
      t.type = reinterpret_cast<void *>(TYP_BYTE);
    } else {
      t.type = reinterpret_cast<void *>(static_cast<intptr_t>(c.kwotype));
    }
    tags.push_back(t);
  }
  tags.push_back({nullptr, nullptr, nullptr, 0});
  r.record = n > 0 ? KWO_MakeStruct(nullptr, tags.data()) : nullptr;
  KWO_StructDefAddRef(r.record);  // kept for the life of the record set
  return true;
}

// ---- reading

void check_cursor(const Rs &r) {
  if (r.currow < 0 && r.currow != -7) fail(M_BADCURPOS);
}

void requery(Rs &r);

// A long value of the current row: a BYTE vector, or undefined for NULL.
KWO_VARIABLE *read_long(Rs &r, int col) {
  Column &c = r.cols[static_cast<size_t>(col)];
  if (r.rowset > 1)
    check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(r.rowpos + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE), r.hdbc,
          r.hstmt, "SQL_POSITION_TO", MSG_RET | KWO_MSG_ATTR_NOPRINT);
  std::string value;
  bool null = false;
  for (;;) {
    char buf[1024];
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(r.hstmt, static_cast<SQLUSMALLINT>(col + 1), c.ctype, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    if (!ok(rc)) {
      check(rc, r.hdbc, r.hstmt, "GetData", MSG_RET);
      return KWO_Gettmp();
    }
    if (ind == SQL_NULL_DATA) {
      null = true;
      break;
    }
    // Character data ends each piece with a NUL that is not part of it.
    size_t room = c.ctype == SQL_C_CHAR ? sizeof buf - 1 : sizeof buf;
    size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(room)) ? room : static_cast<size_t>(ind);
    value.append(buf, got);
    if (rc == SQL_SUCCESS) break;
  }
  requery(r);  // reading long data moves the driver's cursor
  if (null) return KWO_Gettmp();
  if (value.empty()) return KWO_GettmpByte(0);
  KWO_VARIABLE *t;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(value.size());
  std::memcpy(KWO_MakeTempArray(TYP_BYTE, 1, &n, KWO_ARR_INI_NOP, &t), value.data(), value.size());
  return t;
}

// A temporary scalar of a numeric type from its bytes.
KWO_VARIABLE *scalar_of(int type, const char *bytes, size_t n) {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = static_cast<UCHAR>(type);
  std::memset(&t->value, 0, sizeof t->value);
  std::memcpy(&t->value, bytes, std::min(n, sizeof t->value));
  return t;
}

// The value of a non-NULL, non-long field in the current row.
KWO_VARIABLE *field_value(Rs &r, int col) {
  Column &c = r.cols[static_cast<size_t>(col)];
  char *slot = c.at(r.rowpos);
  if (c.kwotype == TYP_STRUCT) {
    KWO_VARIABLE *t;
    char *d = KWO_MakeTempStructVector(date_def_of(c.ctype), 1, &t, 1);
    std::memcpy(d, slot, static_cast<size_t>(c.slot));
    return t;
  }
  if (c.ctype == SQL_C_BINARY) {
    // The bytes the row holds (not the slot's padding).
    SQLLEN l = c.len[static_cast<size_t>(r.rowpos)];
    KWO_MEMINT n = (l < 0 || l > c.slot) ? c.slot : l;
    if (n == 0) return KWO_GettmpByte(0);
    KWO_VARIABLE *t;
    std::memcpy(KWO_MakeTempArray(TYP_BYTE, 1, &n, KWO_ARR_INI_NOP, &t), slot, static_cast<size_t>(n));
    return t;
  }
  if (c.kwotype == TYP_STRING) {
    std::string s(slot, strnlen(slot, static_cast<size_t>(c.slot)));
    return KWO_StrToSTRING(s.c_str());
  }
  return scalar_of(c.kwotype, slot, static_cast<size_t>(c.slot));
}

// A zero value of the field's type (a zeroed structure for dates and times).
KWO_VARIABLE *zero_value(const Column &c) {
  if (c.kwotype == TYP_STRUCT) {
    KWO_VARIABLE *t;
    KWO_MakeTempStructVector(date_def_of(c.ctype), 1, &t, 1);
    return t;
  }
  if (c.kwotype == TYP_STRING) return KWO_StrToSTRING("");
  const char zero[16] = {};
  return scalar_of(c.kwotype, zero, static_cast<size_t>(c.slot));
}

int field_number(const Rs &r, KWO_VARIABLE *v) {
  KWO_LONG n = KWO_LongScalar(v);
  if (n < 0 || n >= static_cast<KWO_LONG>(r.cols.size())) fail(M_BADFIELDNUM);
  return static_cast<int>(n);
}

struct GetFieldKw {
  int kw_free;
  KWO_VARIABLE *is_null;
  KWO_VARIABLE *null_value;
};
KWO_KWDEF getfield_kw[] = {
    {"IS_NULL", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetFieldKw, is_null)},
    {"NULL_VALUE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr,
     KWO_KW_OFFSETOF2(GetFieldKw, null_value)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *rs_getfield(int argc, KWO_VARIABLE *argv[], char *argk) {
  GetFieldKw kw{};
  KWO_VARIABLE *plain[2] = {};
  KWO_KWProcessByOffset(argc, argv, argk, getfield_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Rs &r = rs_of(plain[0]);
  check_cursor(r);
  int col = field_number(r, plain[1]);
  Column &c = r.cols[static_cast<size_t>(col)];
  KWO_VARIABLE *v;
  if (c.is_long) {
    v = read_long(r, col);
    bool null = v->type == TYP_UNDEFINED;
    if (null && kw.null_value) {
      KWO_Deltmp(v);
      v = KWO_Gettmp();
      KWO_VarCopy(kw.null_value, v);
    }
    if (kw.is_null) KWO_VarCopy(KWO_GettmpLong(null ? 1 : 0), kw.is_null);
    return v;
  }
  bool null = c.len[static_cast<size_t>(r.rowpos)] == SQL_NULL_DATA;
  if (kw.is_null) KWO_VarCopy(KWO_GettmpLong(null ? 1 : 0), kw.is_null);
  if (!null) return field_value(r, col);
  if (kw.null_value) {
    v = KWO_Gettmp();
    KWO_VarCopy(kw.null_value, v);
    return v;
  }
  return zero_value(c);
}

KWO_VARIABLE *rs_getrecord(int, KWO_VARIABLE *argv[], char *) {
  Rs &r = rs_of(argv[0]);
  check_cursor(r);
  if (!r.record) fail(M_NOCOLS);
  KWO_VARIABLE *t;
  char *base = KWO_MakeTempStructVector(r.record, 1, &t, 1);
  for (size_t i = 0; i < r.cols.size(); ++i) {
    Column &c = r.cols[i];
    KWO_MEMINT off = r.record->tags[i].offset;
    if (c.is_long) {
      KWO_VARIABLE *v = read_long(r, static_cast<int>(i));
      if (v->type == TYP_UNDEFINED) {
        KWO_Deltmp(v);
        continue;
      }
      KWO_HVID id = new_pointer(v);
      std::memcpy(base + off, &id, sizeof id);
      continue;
    }
    if (c.len[static_cast<size_t>(r.rowpos)] == SQL_NULL_DATA) continue;
    char *slot = c.at(r.rowpos);
    if (c.kwotype == TYP_STRING) {
      std::string s(slot, strnlen(slot, static_cast<size_t>(c.slot)));
      KWO_StrStore(reinterpret_cast<KWO_STRING *>(base + off), s.c_str());
    } else if (c.ctype == SQL_C_BINARY) {
      // The row's own bytes: a fetch leaves the slot's rest as an earlier,
      // longer value had it, so the rest of the tag stays zero.
      const SQLLEN l = c.len[static_cast<size_t>(r.rowpos)];
      const SQLLEN n = (l < 0 || l > c.slot) ? c.slot : l;
      std::memcpy(base + off, slot, static_cast<size_t>(n));
    } else {
      std::memcpy(base + off, slot, static_cast<size_t>(c.slot));
    }
  }
  return t;
}

// The driver's 1-based number of the current row, when it reports one.
bool row_number(Rs &r, SQLULEN &row) {
  row = 0;
  return ok(SQLGetStmtOption(r.hstmt, SQL_ROW_NUMBER, &row)) && row >= 1 && row < (1ull << 31);
}

KWO_VARIABLE *rs_currentrecord(int, KWO_VARIABLE *argv[], char *) {
  Rs &r = rs_of(argv[0]);
  SQLULEN row = 0;
  if (row_number(r, row)) r.currow = static_cast<KWO_LONG>(row) - 1;
  mirror_rs(argv[0], r);
  return KWO_GettmpLong(r.currow == -7 ? -1 : r.currow);
}

KWO_VARIABLE *rs_nfields(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(static_cast<KWO_LONG>(rs_of(argv[0]).cols.size()));
}

struct RsPropKw {
  int kw_free;
  KWO_VARIABLE *can_abs, *can_first, *can_last, *can_next, *can_prior, *can_rel, *field_info, *get_database,
      *is_readonly, *n_buffers, *source;
};
#define OUT(name, field) \
  {name, TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(RsPropKw, field)}
KWO_KWDEF rs_prop_kw[] = {OUT("CAN_MOVE_ABSOLUTE", can_abs), OUT("CAN_MOVE_FIRST", can_first),
                          OUT("CAN_MOVE_LAST", can_last),    OUT("CAN_MOVE_NEXT", can_next),
                          OUT("CAN_MOVE_PRIOR", can_prior),  OUT("CAN_MOVE_RELATIVE", can_rel),
                          OUT("FIELD_INFO", field_info),     OUT("GET_DATABASE", get_database),
                          OUT("IS_READONLY", is_readonly),   OUT("N_BUFFERS", n_buffers),
                          OUT("RECORDSET_SOURCE", source),   {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OUT

KWO_VARIABLE *field_info(Rs &r) {
  if (r.cols.empty()) fail(M_NOCOLS);
  SQLUSMALLINT supported = 0;
  check(SQLGetFunctions(r.hdbc, SQL_API_SQLCOLATTRIBUTES, &supported), r.hdbc, SQL_NULL_HSTMT, "SQLGetFunctions",
        MSG_LONGJMP);
  if (!supported) fail(M_NOOPSUPPORT);
  KWO_VARIABLE *t;
  char *base = KWO_MakeTempStructVector(g_column_info_def, static_cast<KWO_MEMINT>(r.cols.size()), &t, 1);
  auto tag = [&](const char *name) {
    return KWO_StructTagInfoByName(g_column_info_def, name, MSG_LONGJMP, nullptr);
  };
  for (size_t i = 0; i < r.cols.size(); ++i) {
    char *e = base + i * static_cast<size_t>(g_column_info_def->length);
    auto text = [&](SQLUSMALLINT attr) {
      char buf[1024] = {0};
      SQLSMALLINT len = 0;
      check(SQLColAttributes(r.hstmt, static_cast<SQLUSMALLINT>(i + 1), attr, buf, sizeof buf - 1, &len, nullptr),
            r.hdbc, r.hstmt, "SQLColAttributes", MSG_LONGJMP);
      return std::string(buf);
    };
    auto number = [&](SQLUSMALLINT attr) {
      SQLLEN v = 0;
      check(SQLColAttributes(r.hstmt, static_cast<SQLUSMALLINT>(i + 1), attr, nullptr, 0, nullptr, &v), r.hdbc,
            r.hstmt, "SQLColAttributes", MSG_LONGJMP);
      return v;
    };
    auto store = [&](const char *name, const std::string &s) {
      KWO_StrStore(reinterpret_cast<KWO_STRING *>(e + tag(name)), s.c_str());
    };
    store("TABLE_QUALIFIER", text(SQL_COLUMN_QUALIFIER_NAME));
    store("TABLE_OWNER", text(SQL_COLUMN_OWNER_NAME));
    std::string table = text(SQL_COLUMN_TABLE_NAME);
    store("TABLE_NAME", table.empty() && r.is_table ? r.source : table);
    store("FIELD_NAME", text(SQL_COLUMN_NAME));
    store("TYPE_NAME", text(SQL_COLUMN_TYPE_NAME));
    *reinterpret_cast<KWO_LONG *>(e + tag("PRECISION")) = static_cast<KWO_LONG>(number(SQL_COLUMN_PRECISION));
    *reinterpret_cast<KWO_INT *>(e + tag("SCALE")) = static_cast<KWO_INT>(number(SQL_COLUMN_SCALE));
    *reinterpret_cast<KWO_INT *>(e + tag("IS_NULLABLE")) = number(SQL_COLUMN_NULLABLE) == 1;
    *reinterpret_cast<KWO_INT *>(e + tag("IS_AUTOINCREMENT")) = number(SQL_COLUMN_AUTO_INCREMENT) != 0;
    *reinterpret_cast<KWO_INT *>(e + tag("IS_CASE_SENSITIVE")) = number(SQL_COLUMN_CASE_SENSITIVE) != 0;
    *reinterpret_cast<KWO_INT *>(e + tag("IS_UPDATABLE")) = number(SQL_COLUMN_UPDATABLE) == 1;
    *reinterpret_cast<KWO_INT *>(e + tag("KWO_TYPE")) = static_cast<KWO_INT>(r.cols[i].kwotype);
  }
  return t;
}

void rs_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  RsPropKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, rs_prop_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Rs &r = rs_of(argv[0]);
  KWO_VARIABLE *all[] = {kw.can_abs,   kw.can_first,    kw.can_last,    kw.can_next,  kw.can_prior, kw.can_rel,
                         kw.field_info, kw.get_database, kw.is_readonly, kw.n_buffers, kw.source};
  if (std::none_of(std::begin(all), std::end(all), [](KWO_VARIABLE *v) { return v != nullptr; })) fail(M_KEYWORD_REQ);
  Db &d = db_of_rs(r);
  const std::pair<KWO_VARIABLE *, SQLUINTEGER> moves[] = {{kw.can_abs, 0x10}, {kw.can_first, 0x2},
                                                          {kw.can_last, 0x4}, {kw.can_next, 0x1},
                                                          {kw.can_prior, 0x8}, {kw.can_rel, 0x20}};
  for (const auto &m : moves)
    if (m.first) out_value(m.first, KWO_GettmpLong((d.fetchdir & m.second) ? 1 : 0));
  if (kw.n_buffers) out_value(kw.n_buffers, KWO_GettmpLong(r.rowset));
  if (kw.is_readonly) out_value(kw.is_readonly, KWO_GettmpLong(d.readonly || r.readonly ? 1 : 0));
  if (kw.get_database) out_value(kw.get_database, KWO_GettmpObjRef(r.db_id));
  if (kw.source) out_value(kw.source, KWO_StrToSTRING(r.source.c_str()));
  if (kw.field_info) out_value(kw.field_info, field_info(r));
}

// ---- opening

struct RsInitKw {
  int kw_free;
  KWO_LONG n_buffers;
  int sql_given;
  KWO_STRING sql;
  int table_given;
  KWO_STRING table;
};
KWO_KWDEF rs_init_kw[] = {
    {"N_BUFFERS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(RsInitKw, n_buffers)},
    {"SQL", TYP_STRING, 1, 0, KWO_KW_GIVEN2(RsInitKw, sql_given), KWO_KW_OFFSETOF2(RsInitKw, sql)},
    {"TABLE", TYP_STRING, 1, 0, KWO_KW_GIVEN2(RsInitKw, table_given), KWO_KW_OFFSETOF2(RsInitKw, table)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Statement options from what the driver offers; false when one is refused.
bool statement_options(Rs &r, Db &d) {
  SQLULEN concur = (d.scrollconcur & 0x4) ? SQL_CONCUR_ROWVER
                   : (d.scrollconcur & 0x8) ? SQL_CONCUR_VALUES
                   : (d.scrollconcur & 0x2) ? SQL_CONCUR_LOCK
                                            : 0;
  if (concur) {
    if (check(SQLSetStmtOption(r.hstmt, SQL_CONCURRENCY, concur), r.hdbc, r.hstmt, "SQLSetStmtOption", MSG_RET))
      return false;
  } else {
    d.readonly = true;
  }
  SQLULEN type = (d.scrolloptions & 0x2) ? SQL_CURSOR_KEYSET_DRIVEN : (d.scrolloptions & 0x10) ? SQL_CURSOR_STATIC : 0;
  if (type &&
      check(SQLSetStmtOption(r.hstmt, SQL_CURSOR_TYPE, type), r.hdbc, r.hstmt, "SQLSetStmtOption", MSG_RET))
    return false;
  if (check(SQLSetStmtOption(r.hstmt, SQL_ROWSET_SIZE, static_cast<SQLULEN>(r.rowset)), r.hdbc, r.hstmt,
            "SQLSetStmtOption", MSG_RET))
    return false;
  r.cursor_name = "KWO_" + std::to_string(g_cursor_counter++);
  std::vector<SQLCHAR> name(r.cursor_name.begin(), r.cursor_name.end());
  name.push_back(0);
  SQLSetCursorName(r.hstmt, name.data(), SQL_NTS);
  return true;
}

void free_rs(KWO_HVID id, bool remove_from_db);

KWO_VARIABLE *rs_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  RsInitKw kw{};
  KWO_VARIABLE *plain[2] = {};
  KWO_KWProcessByOffset(argc, argv, argk, rs_init_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  kwo_module::ClassPart p = rs_part(plain[0]);
  KWO_ObjGetInstanceData(plain[1], 0, "KWODBDATABASE", 1);
  const KWO_HVID db_id = self_id(plain[1]);
  auto dit = g_dbs.find(db_id);
  if (dit == g_dbs.end() || !dit->second.connected) fail(M_NOCONNEST);
  Db &d = dit->second;
  if (!kw.sql_given && !kw.table_given) fail(M_KEYWORD_REQ);
  const KWO_HVID id = self_id(plain[0]);
  Rs &r = g_rss[id];
  r = Rs{};
  r.db_id = db_id;
  r.hdbc = d.hdbc;
  *p.field<KWO_INT>("KWODBRECORDSETVERSION") = 1;
  *p.field<KWO_HVID>("PDBOBJ") = db_id;
  // The record set holds a reference to its database until its CLEANUP.
  KWO_HeapIncrRefCount(const_cast<KWO_HVID *>(&db_id), 1);
  // From here a failure takes everything back, the reference included.
  struct Undo {
    KWO_HVID id;
    bool armed = true;
    ~Undo() {
      if (armed) free_rs(id, false);
    }
  } undo{id};
  check(SQLAllocStmt(d.hdbc, &r.hstmt), d.hdbc, SQL_NULL_HSTMT, "SQLAllocStmt", MSG_LONGJMP);
  r.rowset = kw.n_buffers >= 1 ? static_cast<int>(std::min<KWO_LONG>(kw.n_buffers, 65535)) : 10;
  if (!(d.getdataext & SQL_GD_BLOCK)) r.rowset = 1;
  if (!statement_options(r, d)) return KWO_GettmpInt(0);
  r.is_table = kw.table_given != 0;
  r.source = r.is_table ? text_of(kw.table) : text_of(kw.sql);
  const bool for_update = (d.posstatements & SQL_CA1_SELECT_FOR_UPDATE) || (d.usingcursor & 1);
  std::string sql = r.is_table ? "SELECT * FROM " + quote_name(r.source, d.quote) : r.source;
  if (r.is_table && for_update) sql += " FOR UPDATE";
  auto prepare = [&](const std::string &text) {
    std::vector<SQLCHAR> t(text.begin(), text.end());
    t.push_back(0);
    return SQLPrepare(r.hstmt, t.data(), static_cast<SQLINTEGER>(text.size()));
  };
  SQLRETURN rc = prepare(sql);
  if (!ok(rc) && r.is_table && for_update) rc = prepare(sql + " OF *");
  if (!ok(rc) && r.is_table && for_update) rc = prepare("SELECT * FROM " + quote_name(r.source, d.quote));
  if (check(rc, r.hdbc, r.hstmt, "SQLPrepare", MSG_RET)) return KWO_GettmpInt(0);
  if (check(SQLExecute(r.hstmt), r.hdbc, r.hstmt, "SQLExecute", MSG_RET)) return KWO_GettmpInt(0);
  if (check(SQLTransact(g_env, r.hdbc, SQL_COMMIT), r.hdbc, r.hstmt, "SQLTransact", MSG_RET)) return KWO_GettmpInt(0);
  if (!bind_columns(r)) return KWO_GettmpInt(0);
  r.status.assign(static_cast<size_t>(r.rowset + 1), SQL_ROW_NOROW);
  SQLULEN v = 0;
  if (!check(SQLGetStmtOption(r.hstmt, SQL_CURSOR_TYPE, &v), r.hdbc, r.hstmt, "SQLGetStmtOption",
             MSG_INFO | KWO_MSG_ATTR_NOPRINT))
    r.cursortype = v;
  v = 0;
  check(SQLGetStmtOption(r.hstmt, SQL_CONCURRENCY, &v), r.hdbc, r.hstmt, "SQLGetStmtOption", MSG_LONGJMP);
  r.readonly = v == SQL_CONCUR_READ_ONLY;  // a value, not a set of bits (SQL_CONCUR_ROWVER is 3)
  rc = fetch(r, SQL_FETCH_FIRST, 1);
  if (!ok(rc)) rc = fetch(r, SQL_FETCH_NEXT, 1);
  r.currow = ok(rc) ? 0 : -1;
  r.rowpos = 0;
  undo.armed = false;
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags |= 0x40;
  d.recordsets.push_back(id);
  *p.field<KWO_HVID>("PFIELDS") = 0;
  mirror_rs(plain[0], r);
  kwo_module::ClassPart dbp = db_part(plain[1]);
  mirror_db(dbp, d);
  return KWO_GettmpInt(1);
}

// Frees a record set's statement and buffers; with remove_from_db its id
// also leaves the database's list. The reference to the database that INIT
// took is held by the PDBOBJ field: the core drops it when it frees the
// record set's data, so it is not dropped here a second time.
void free_rs(KWO_HVID id, bool remove_from_db) {
  auto it = g_rss.find(id);
  if (it == g_rss.end()) return;
  Rs r = std::move(it->second);
  g_rss.erase(it);
  if (r.insert != SQL_NULL_HSTMT) SQLFreeStmt(r.insert, SQL_DROP);
  if (r.hstmt != SQL_NULL_HSTMT) SQLFreeStmt(r.hstmt, SQL_DROP);
  if (r.record) {
    KWO_MSG_ERRSTATE es{};
    KWO_StructDefRelease(r.record, MSG_SUPPRESS, &es);
  }
  auto dit = g_dbs.find(r.db_id);
  if (remove_from_db && dit != g_dbs.end()) {
    auto &v = dit->second.recordsets;
    v.erase(std::remove(v.begin(), v.end(), id), v.end());
  }
}

void rs_cleanup(int, KWO_VARIABLE *argv[], char *) {
  rs_part(argv[0]);
  free_rs(self_id(argv[0]), true);
}

// A database's CLEANUP: its record sets go first, then the connection. In a
// session reset the core frees the objects itself: only their native state
// is released here.
void free_db(KWO_HVID id, bool delete_sets = true) {
  auto it = g_dbs.find(id);
  if (it == g_dbs.end()) return;
  std::vector<KWO_HVID> sets = it->second.recordsets;
  it->second.recordsets.clear();
  for (KWO_HVID rs : sets) {
    free_rs(rs, false);
    if (!delete_sets) continue;
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(rs)) {
      hv->flags &= ~0x40u;
      KWO_HeapVarDelete(rs, nullptr, 0);
    }
  }
  it = g_dbs.find(id);
  if (it == g_dbs.end()) return;
  Db d = std::move(it->second);
  g_dbs.erase(it);
  if (d.connected) check(SQLDisconnect(d.hdbc), d.hdbc, SQL_NULL_HSTMT, "SQLDisconnect", MSG_RET);
  check(SQLFreeConnect(d.hdbc), SQL_NULL_HDBC, SQL_NULL_HSTMT, "SQLFreeConnect", MSG_RET);
}

void db_cleanup(int, KWO_VARIABLE *argv[], char *) {
  db_part(argv[0]);
  free_db(self_id(argv[0]));
}

void db_session_reset(KWO_HEAPVAR *hv) { free_db(hv->id, false); }

void rs_session_reset(KWO_HEAPVAR *hv) { free_rs(hv->id, true); }

// ---- moving

// Absolute move to row n (0-based).
SQLRETURN move_absolute(Rs &r, const Db &d, KWO_LONG n) {
  if (n < 0) return SQL_NO_DATA;
  SQLRETURN rc = SQL_NO_DATA;
  if (d.fetchdir & SQL_FD_FETCH_ABSOLUTE) {
    if (d.fetchdir & SQL_FD_FETCH_FIRST) fetch(r, SQL_FETCH_FIRST, 1);
    rc = fetch(r, SQL_FETCH_ABSOLUTE, n + 1);
  } else if (d.fetchdir & (SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST)) {
    rc = fetch(r, SQL_FETCH_FIRST, 1);
    for (KWO_LONG i = 0; i < n && ok(rc); ++i) rc = fetch(r, SQL_FETCH_NEXT, 1);
  } else {
    return SQL_ERROR;
  }
  if (ok(rc) && r.status[0] == SQL_ROW_DELETED) return SQL_NO_DATA;
  return rc;
}

void requery(Rs &r) {
  Db &d = db_of_rs(r);
  check(SQLFreeStmt(r.hstmt, SQL_CLOSE), r.hdbc, r.hstmt, "SQLFreeStmt", MSG_LONGJMP);
  check(SQLExecute(r.hstmt), r.hdbc, r.hstmt, "SQLExecute", MSG_RET);
  check(SQLTransact(g_env, r.hdbc, SQL_COMMIT), r.hdbc, r.hstmt, "SQLTransact", MSG_RET);
  SQLRETURN rc;
  KWO_LONG n = r.currow;
  if (r.currow == -7) {
    rc = fetch(r, SQL_FETCH_LAST, 1);
  } else {
    if (n < 0) n = 0;
    rc = move_absolute(r, d, n);
    if (!ok(rc) && n > 0) {
      rc = move_absolute(r, d, 0);
      n = 0;
    }
    if (rc == SQL_SUCCESS && (d.fetchdir & SQL_FD_FETCH_RELATIVE)) rc = fetch(r, SQL_FETCH_RELATIVE, 0);
  }
  r.rowpos = 0;
  if (!ok(rc)) r.currow = -1;
  else if (r.currow != -7) r.currow = n;
}

// Positions on the last valid row of the rowset.
bool last_valid_row(Rs &r) {
  for (int i = r.rowset - 1; i >= 0; --i) {
    SQLUSMALLINT s = r.status[static_cast<size_t>(i)];
    if (s == SQL_ROW_SUCCESS || s == SQL_ROW_UPDATED || s == SQL_ROW_ADDED) {
      if (r.rowset > 1 && check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                                r.hdbc, r.hstmt, "SQL_POSITION_TO", MSG_RET | KWO_MSG_ATTR_NOPRINT))
        return false;
      r.rowpos = i;
      return true;
    }
  }
  return false;
}

struct MoveKw {
  int kw_free;
  int abs_given;
  KWO_LONG absolute;
  KWO_LONG first, last, next, prior, relative;
};
KWO_KWDEF move_kw[] = {
    {"ABSOLUTE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(MoveKw, abs_given), KWO_KW_OFFSETOF2(MoveKw, absolute)},
    {"FIRST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MoveKw, first)},
    {"LAST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MoveKw, last)},
    {"NEXT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MoveKw, next)},
    {"PRIOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MoveKw, prior)},
    {"RELATIVE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MoveKw, relative)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *rs_movecursor(int argc, KWO_VARIABLE *argv[], char *argk) {
  MoveKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, move_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Rs &r = rs_of(argv[0]);
  Db &d = db_of_rs(r);
  const KWO_LONG saved = r.currow;
  enum { kOk, kRange, kNotSupported, kFailed, kFailedHere } outcome = kOk;
  SQLRETURN rc = SQL_SUCCESS;
  if (kw.abs_given) {
    if (kw.absolute < 0) {
      outcome = kRange;
    } else {
      rc = move_absolute(r, d, kw.absolute);
      if (rc == SQL_ERROR && !(d.fetchdir & (SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST)))
        outcome = kNotSupported;
      r.currow = kw.absolute;
      r.rowpos = 0;
    }
  } else if (kw.prior) {
    if (r.currow < 1 && r.currow != -7) {
      outcome = kRange;
    } else if (r.rowpos > 0) {
      if (check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(r.rowpos), SQL_POSITION, SQL_LOCK_NO_CHANGE), r.hdbc,
                r.hstmt, "SQL_POSITION_TO", MSG_RET | KWO_MSG_ATTR_NOPRINT))
        outcome = kFailed;
      else
        --r.rowpos;
    } else if (!(d.fetchdir & SQL_FD_FETCH_PRIOR)) {
      outcome = kNotSupported;
    } else {
      rc = fetch(r, SQL_FETCH_PRIOR, kw.prior);
      if (rc != SQL_NO_DATA && ok(rc) && !last_valid_row(r)) outcome = kFailedHere;
    }
    if (outcome == kOk && r.currow != -7) --r.currow;
  } else if (kw.next) {
    if (r.rowpos + 1 < r.rowset && r.status[static_cast<size_t>(r.rowpos + 1)] != SQL_ROW_NOROW) {
      if (check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(r.rowpos + 2), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                r.hdbc, r.hstmt, "SQL_POSITION_TO", MSG_RET | KWO_MSG_ATTR_NOPRINT))
        outcome = kFailed;
      else
        ++r.rowpos;
    } else if (!(d.fetchdir & SQL_FD_FETCH_NEXT)) {
      outcome = kNotSupported;
    } else {
      rc = fetch(r, SQL_FETCH_NEXT, kw.next);
      r.rowpos = 0;
    }
    if (outcome == kOk && r.currow != -7) ++r.currow;
  } else if (kw.first) {
    if (!(d.fetchdir & SQL_FD_FETCH_FIRST)) {
      outcome = kNotSupported;
    } else {
      rc = fetch(r, SQL_FETCH_FIRST, kw.first);
      r.rowpos = 0;
      r.currow = 0;
    }
  } else if (kw.last) {
    if (!(d.fetchdir & SQL_FD_FETCH_LAST)) {
      outcome = kNotSupported;
    } else {
      rc = fetch(r, SQL_FETCH_LAST, kw.last);
      if (ok(rc)) {
        if (!last_valid_row(r)) {
          outcome = kFailedHere;
        } else {
          SQLULEN row = 0;
          r.currow = row_number(r, row) ? static_cast<KWO_LONG>(row) - 1 : -7;
        }
      }
    }
  } else if (kw.relative) {
    if (r.currow != -7 && r.currow + kw.relative < 0) {
      outcome = kRange;
    } else if (!(d.fetchdir & SQL_FD_FETCH_RELATIVE)) {
      outcome = kNotSupported;
    } else {
      // A relative fetch counts from the first row of the block in hand,
      // not from the row the record set is on inside it.
      rc = fetch(r, SQL_FETCH_RELATIVE, kw.relative + r.rowpos);
      r.rowpos = 0;
      if (r.currow != -7) r.currow += kw.relative;
    }
  } else {
    fail(M_KEYWORD_REQ);
  }
  if (outcome == kOk && rc != SQL_NO_DATA && ok(rc) && r.status[static_cast<size_t>(r.rowpos)] != SQL_ROW_DELETED &&
      r.status[static_cast<size_t>(r.rowpos)] != SQL_ROW_NOROW) {
    mirror_rs(argv[0], r);
    return KWO_GettmpLong(1);
  }
  if (outcome == kOk) outcome = kFailed;
  // Back to the row the cursor was on.
  if (outcome != kFailedHere && outcome != kRange && outcome != kNotSupported) {
    if (saved == -7) fetch(r, SQL_FETCH_LAST, 1);
    else move_absolute(r, d, saved);
    r.rowpos = 0;
  }
  r.currow = saved;
  if (g_verbose)
    KWO_MessageFromBlock(g_block, outcome == kRange ? M_MV_OUTOFRNG : outcome == kNotSupported ? M_MV_NOTSUPP : M_MV_FAIL,
                         MSG_INFO);
  mirror_rs(argv[0], r);
  return KWO_GettmpLong(0);
}

// ---- changing

// Puts a value into a slot of a column, with its length; a value longer than
// the slot is an error naming the field.
void put_value(Rs &r, Column &c, int row, KWO_VARIABLE *v) {
  SQLLEN &len = c.len[static_cast<size_t>(row)];
  if (c.is_long) {
    if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
    KWO_ARRAY *a = v->value.arr;
    if (v->type == TYP_STRING) {
      c.long_value.clear();
      auto *s = reinterpret_cast<KWO_STRING *>(a->data);
      for (KWO_MEMINT i = 0; i < a->n_elts; ++i) c.long_value += text_of(s[i]);
    } else {
      c.long_value.assign(reinterpret_cast<char *>(a->data), static_cast<size_t>(a->arr_len));
    }
    c.long_given = true;
    len = static_cast<SQLLEN>(c.long_value.size());
    return;
  }
  char *slot = c.at(row);
  if (v->flags & VAR_STRUCT) {
    KWO_IDENT *sid = v->value.s.sdef ? v->value.s.sdef->id : nullptr;
    SQLSMALLINT want = sid == g_date_id ? SQL_C_DATE : sid == g_time_id ? SQL_C_TIME : sid == g_timestamp_id ? SQL_C_TIMESTAMP : 0;
    if (!want || want != c.ctype) fail(M_UNSUPTYPE);
    std::memcpy(slot, v->value.s.arr->data, static_cast<size_t>(c.slot));
    len = c.slot;
    return;
  }
  if (v->flags & VAR_ARRAY) {
    KWO_ARRAY *a = v->value.arr;
    if (v->type == TYP_STRING || a->arr_len > c.slot)
      fail_text("Value too long for field " + c.name + ".");
    std::memset(slot, 0, static_cast<size_t>(c.slot));
    std::memcpy(slot, a->data, static_cast<size_t>(a->arr_len));
    len = static_cast<SQLLEN>(a->arr_len);  // the value's bytes, not the slot's padding
    return;
  }
  KWO_VARIABLE *cv = KWO_VarTypeConvert(v, c.kwotype);
  struct Free {
    KWO_VARIABLE *c, *v;
    ~Free() {
      if (c != v) KWO_Deltmp(c);
    }
  } fr{cv, v};
  if (c.kwotype == TYP_STRING) {
    std::string s = text_of(cv->value.str);
    if (static_cast<SQLLEN>(s.size()) > c.slot - 1) fail_text("Value too long for field " + c.name + ".");
    std::memset(slot, 0, static_cast<size_t>(c.slot));
    std::memcpy(slot, s.data(), s.size());
    len = static_cast<SQLLEN>(s.size());
  } else {
    // A binary column's slot is wider than any scalar: only the value's own
    // bytes are copied (never what lies past it), and they are its length.
    const SQLLEN n = std::min<SQLLEN>(c.slot, static_cast<SQLLEN>(KWO_TypeSizeFunc(cv->type)));
    std::memset(slot, 0, static_cast<size_t>(c.slot));
    std::memcpy(slot, &cv->value, static_cast<size_t>(n));
    len = c.ctype == SQL_C_BINARY ? n : c.slot;
  }
}

// Runs a statement with parameters bound to the staging or current slots
// of the given columns, then commits. Long values are sent as they are.
// With reuse the statement is the record set's prepared INSERT (prepared
// again when the text differs), so a run of ADDRECORDs is parsed once.
void run_with_params(Rs &r, const std::string &sql, const std::vector<int> &cols, int row, bool reuse = false) {
  Db &d = db_of_rs(r);
  Stmt s;
  auto failed = [&](SQLRETURN rc, const char *what) {
    if (!check(rc, r.hdbc, s.h, what, MSG_RET)) return;
    if (reuse) r.insert = SQL_NULL_HSTMT, r.insert_sql.clear();  // s frees it
    KWO_MessageFromBlock(g_block, M_SYSERRMSG, MSG_LONGJMP | KWO_MSG_ATTR_NOPRINT, "ODBC System error");
  };
  if (reuse && r.insert != SQL_NULL_HSTMT && r.insert_sql == sql) {
    s.h = r.insert;
  } else {
    if (reuse && r.insert != SQL_NULL_HSTMT) {
      SQLFreeStmt(r.insert, SQL_DROP);
      r.insert = SQL_NULL_HSTMT;
      r.insert_sql.clear();
    }
    alloc_stmt(d, s);
    if (reuse) {
      r.insert = s.h;
      std::vector<SQLCHAR> text(sql.begin(), sql.end());
      text.push_back(0);
      failed(SQLPrepare(s.h, text.data(), static_cast<SQLINTEGER>(sql.size())), "SQLPrepare");
      r.insert_sql = sql;
    }
  }
  // Held by the record set while it keeps the statement.
  struct Keep {
    Stmt &s;
    const Rs &r;
    ~Keep() {
      if (s.h == r.insert) s.h = SQL_NULL_HSTMT;
    }
  } keep{s, r};
  std::vector<SQLLEN> ind(cols.size());
  for (size_t k = 0; k < cols.size(); ++k) {
    Column &c = r.cols[static_cast<size_t>(cols[k])];
    SQLLEN l = c.len[static_cast<size_t>(row)];
    void *buf;
    SQLULEN size;
    SQLSMALLINT ctype = c.ctype;
    if (c.is_long) {
      buf = c.long_value.data();
      size = c.long_value.size();
      ind[k] = l == SQL_NULL_DATA ? SQL_NULL_DATA : static_cast<SQLLEN>(c.long_value.size());
      ctype = SQL_C_BINARY;
    } else {
      buf = c.at(row);
      size = static_cast<SQLULEN>(c.slot);
      ind[k] = l == SQL_NULL_DATA ? SQL_NULL_DATA : c.ctype == SQL_C_CHAR ? SQL_NTS : c.slot;
    }
    check(SQLBindParameter(s.h, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, ctype, c.sqltype,
                           std::max<SQLULEN>(size, 1), 0, buf, static_cast<SQLLEN>(size), &ind[k]),
          r.hdbc, s.h, "SQLBindParameter", MSG_LONGJMP);
  }
  if (reuse) {
    failed(SQLExecute(s.h), "SQLExecute");
  } else {
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    failed(SQLExecDirect(s.h, text.data(), static_cast<SQLINTEGER>(sql.size())), "SQLExecDirect");
  }
  check(SQLTransact(g_env, r.hdbc, SQL_COMMIT), r.hdbc, s.h, "SQLTransact", MSG_RET);
}

struct AddKw {
  int kw_free;
  KWO_LONG no_requery;
  KWO_LONG set_autoincrement;
};
KWO_KWDEF add_kw[] = {
    {"NO_REQUERY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(AddKw, no_requery)},
    {"SET_AUTOINCREMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(AddKw, set_autoincrement)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// ADDRECORD: the values fill the staging row; the row is inserted with an
// INSERT statement whose names are quoted and whose values are parameters
// (the positioned add cannot carry unbound long columns, and one path keeps
// the driver's view of defaults the same for every driver).
void rs_addrecord(int argc, KWO_VARIABLE *argv[], char *argk) {
  AddKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, add_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Rs &r = rs_of(plain[0]);
  Db &d = db_of_rs(r);
  if (!r.is_table) fail(-12);  // the text of a query names no table to add to
  const int stage = r.rowset;
  const size_t given = std::min(static_cast<size_t>(n - 1), r.cols.size());
  std::vector<int> cols;  // columns sent as parameters
  std::vector<std::string> names, markers;
  for (size_t i = 0; i < r.cols.size(); ++i) {
    Column &c = r.cols[i];
    c.long_given = false;
    if (c.is_auto && !kw.set_autoincrement) continue;
    if (i < given) {
      put_value(r, c, stage, plain[i + 1]);
      cols.push_back(static_cast<int>(i));
      markers.push_back("?");
    } else if (c.nullable == SQL_NULLABLE) {
      markers.push_back("NULL");
    } else {
      // A column without a value that cannot be NULL gets a plain default:
      // 1970-01-01 (00:00:00) for dates, "0" for numbers kept as text, the
      // empty text, or zero.
      if (!c.is_long) std::memset(c.at(stage), 0, static_cast<size_t>(c.slot));
      c.len[static_cast<size_t>(stage)] = c.slot;
      if (c.ctype == SQL_C_DATE || c.ctype == SQL_C_TIMESTAMP) {
        SQLSMALLINT ymd[3] = {1970, 1, 1};
        std::memcpy(c.at(stage), ymd, sizeof ymd);
      } else if (c.sqltype == SQL_NUMERIC || c.sqltype == SQL_DECIMAL) {
        c.at(stage)[0] = '0';
        c.len[static_cast<size_t>(stage)] = 1;
      } else if (c.kwotype == TYP_STRING) {
        c.len[static_cast<size_t>(stage)] = 0;
      } else if (c.is_long) {
        c.long_value.clear();
        c.len[static_cast<size_t>(stage)] = 0;
      }
      cols.push_back(static_cast<int>(i));
      markers.push_back("?");
    }
    names.push_back(quote_name(c.name, d.quote));
  }
  if (names.empty()) fail(M_AUTOINC);
  std::string sql = "INSERT INTO " + quote_name(r.source, d.quote) + " ( ";
  for (size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + names[i];
  sql += " ) VALUES ( ";
  for (size_t i = 0; i < markers.size(); ++i) sql += (i ? ", " : "") + markers[i];
  sql += " )";
  run_with_params(r, sql, cols, stage, true);
  if (!kw.no_requery) requery(r);
  mirror_rs(plain[0], r);
}

struct SetFieldKw {
  int kw_free;
  KWO_LONG null;
};
KWO_KWDEF setfield_kw[] = {{"NULL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(SetFieldKw, null)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};

// The driver's name of the record set's cursor, for WHERE CURRENT OF.
std::string cursor_name(Rs &r) {
  SQLCHAR buf[512] = {0};
  SQLSMALLINT len = 0;
  check(SQLGetCursorName(r.hstmt, buf, sizeof buf, &len), r.hdbc, r.hstmt, "SQLGetCursorName", MSG_LONGJMP);
  return reinterpret_cast<char *>(buf);
}

// The lengths of the current slots, put back when a change ends however it
// ends (a positioned update marks the columns it leaves alone).
struct SavedLengths {
  Rs &r;
  int row;
  std::vector<SQLLEN> saved;
  SavedLengths(Rs &rs, int rw) : r(rs), row(rw) {
    for (Column &c : r.cols) saved.push_back(c.len[static_cast<size_t>(row)]);
  }
  ~SavedLengths() {
    for (size_t i = 0; i < r.cols.size(); ++i) r.cols[i].len[static_cast<size_t>(row)] = saved[i];
  }
};

// The long columns bound for one positioned operation on the given row (a
// driver may refuse to change a row with unbound columns): a column being
// set carries its value in that row's place, the others are left alone by
// their SQL_COLUMN_IGNORE length (NULL ones stay NULL). Unbound again
// afterwards.
struct LongBindings {
  Rs &r;
  std::vector<std::vector<char>> bufs;
  std::vector<int> cols;
  LongBindings(Rs &rs, int row) : r(rs) {
    for (size_t i = 0; i < r.cols.size(); ++i) {
      Column &lc = r.cols[i];
      if (!lc.is_long) continue;
      const size_t width = lc.long_value.size() + 1;
      bufs.emplace_back(width * static_cast<size_t>(r.rowset + 1), 0);
      SQLLEN &l = lc.len[static_cast<size_t>(row)];
      if (lc.long_given && l != SQL_NULL_DATA)
        std::memcpy(bufs.back().data() + width * static_cast<size_t>(row), lc.long_value.data(),
                    lc.long_value.size());
      else if (l != SQL_NULL_DATA)
        l = SQL_COLUMN_IGNORE;
      cols.push_back(static_cast<int>(i));
      check(SQLBindCol(r.hstmt, static_cast<SQLUSMALLINT>(i + 1), lc.ctype, bufs.back().data(),
                       static_cast<SQLLEN>(width), lc.len.data()),
            r.hdbc, r.hstmt, "SQLBindCol", MSG_LONGJMP);
    }
  }
  ~LongBindings() {
    for (int c : cols)
      SQLBindCol(r.hstmt, static_cast<SQLUSMALLINT>(c + 1), r.cols[static_cast<size_t>(c)].ctype, nullptr, 0,
                 nullptr);
    for (Column &c : r.cols) c.long_given = false;
  }
};

// A positioned operation, sending the data of long columns when the driver
// asks for it.
void set_pos(Rs &r, int row, SQLUSMALLINT op, const char *label) {
  SQLRETURN rc = SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(row + 1), op, SQL_LOCK_NO_CHANGE);
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(r.hstmt, &token);
    if (rc != SQL_NEED_DATA) break;
    SQLLEN col = token ? *static_cast<SQLLEN *>(token) - 1 : -1;
    if (col < 0 || col >= static_cast<SQLLEN>(r.cols.size())) fail(-20);
    Column &c = r.cols[static_cast<size_t>(col)];
    check(SQLPutData(r.hstmt, c.long_value.data(), static_cast<SQLLEN>(c.long_value.size())), r.hdbc, r.hstmt,
          "SQLPutData", MSG_LONGJMP);
  }
  check(rc, r.hdbc, r.hstmt, label, MSG_LONGJMP);
}

void rs_setfield(int argc, KWO_VARIABLE *argv[], char *argk) {
  SetFieldKw kw{};
  KWO_VARIABLE *plain[3] = {};
  int n = KWO_KWProcessByOffset(argc, argv, argk, setfield_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (!kw.null && n != 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  Rs &r = rs_of(plain[0]);
  Db &d = db_of_rs(r);
  check_cursor(r);
  const int col = field_number(r, plain[1]);
  Column &c = r.cols[static_cast<size_t>(col)];
  if (c.is_auto) fail(M_NOAUTOINC);
  const bool positioned = (d.posops & SQL_POS_UPDATE) && !d.readonly && !r.readonly;
  const bool statement = !positioned && (d.posstatements & SQL_CA1_POSITIONED_UPDATE);
  if (!positioned && !statement) fail(M_NOPOSUPDATE);
  if (statement && !r.is_table) fail(-22);
  // Drivers do not all take long character data through a positioned
  // update (one writes an empty text without asking for the data): such a
  // field is refused rather than risked.
  if (positioned && c.is_long && c.ctype == SQL_C_CHAR && !kw.null)
    fail_text("Setting a long character field through a positioned update is not supported: " + c.name + ".");
  if (d.posops & SQL_POS_POSITION)
    check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(r.rowpos + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE), r.hdbc,
          r.hstmt, "SQL_POSITION_TO", MSG_RET);
  // A change that fails leaves the buffers as the driver has the row.
  try {
    SavedLengths keep(r, r.rowpos);
    if (kw.null) {
      c.len[static_cast<size_t>(r.rowpos)] = SQL_NULL_DATA;
      c.long_value.clear();
    } else {
      put_value(r, c, r.rowpos, plain[2]);
    }
    if (positioned) {
      // The other columns are left out; a NULL one is sent as NULL again
      // (a driver may write an empty value for an ignored NULL column).
      for (size_t i = 0; i < r.cols.size(); ++i) {
        SQLLEN &l = r.cols[i].len[static_cast<size_t>(r.rowpos)];
        if (static_cast<int>(i) != col && l != SQL_NULL_DATA) l = SQL_COLUMN_IGNORE;
      }
      for (Column &lc : r.cols) lc.long_given = lc.long_given && &lc == &c;
      LongBindings lb(r, r.rowpos);
      set_pos(r, r.rowpos, SQL_UPDATE, "SQL_UPDATE_RECORD");
    } else {
      std::string sql = "UPDATE " + quote_name(r.source, d.quote) + " SET " + quote_name(c.name, d.quote) +
                        " = ?  WHERE CURRENT OF " + cursor_name(r);
      run_with_params(r, sql, {col}, r.rowpos);
    }
  } catch (...) {
    try {
      requery(r);
    } catch (...) {
    }
    throw;
  }
  // The buffers are read again (a refresh of the rowset is not reliably
  // done by every driver).
  requery(r);
  mirror_rs(plain[0], r);
}

void rs_deleterecord(int, KWO_VARIABLE *argv[], char *) {
  Rs &r = rs_of(argv[0]);
  Db &d = db_of_rs(r);
  check_cursor(r);
  if ((d.posops & SQL_POS_DELETE) && !d.readonly && !r.readonly) {
    check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(r.rowpos + 1), SQL_DELETE, SQL_LOCK_NO_CHANGE), r.hdbc,
          r.hstmt, "SQLSetPos", MSG_LONGJMP);
  } else if (d.posstatements & SQL_CA1_POSITIONED_DELETE) {
    if (!r.is_table) fail(-22);
    std::string name = cursor_name(r);
    if (d.posops & SQL_POS_POSITION)
      check(SQLSetPos(r.hstmt, static_cast<SQLUSMALLINT>(r.rowpos + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE), r.hdbc,
            r.hstmt, "SQLSetPos", MSG_LONGJMP);
    run_with_params(r, "DELETE FROM " + quote_name(r.source, d.quote) + " WHERE CURRENT OF " + name, {}, r.rowpos);
  } else {
    fail(M_NOPOSDEL);
  }
  if (r.currow > 0) --r.currow;
  requery(r);
  mirror_rs(argv[0], r);
}

// ---- tables

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint32_t KW = KWO_SYSFUN_DEF_F_KEYWORDS;
KWO_SYSFUN_DEF2 functions[] = {
    {FN(db_exists), "DB_EXISTS", 0, 0, 0, nullptr},
    {FN(dialog_dbconnect), "DIALOG_DBCONNECT", 1, 1, KW, nullptr},
    {FN(db_getdatasources), "KWODBDATABASE::GETDATASOURCES", 1, 1, 0, nullptr},
    {FN(db_gettables), "KWODBDATABASE::GETTABLES", 1, 1, 0, nullptr},
    {FN(db_init), "KWODBDATABASE::INIT", 1, 1, 0, nullptr},
    {FN(rs_currentrecord), "KWODBRECORDSET::CURRENTRECORD", 1, 1, 0, nullptr},
    {FN(rs_getfield), "KWODBRECORDSET::GETFIELD", 2, 2, KW, nullptr},
    {FN(rs_getrecord), "KWODBRECORDSET::GETRECORD", 1, 1, 0, nullptr},
    {FN(rs_init), "KWODBRECORDSET::INIT", 2, 2, KW, nullptr},
    {FN(rs_movecursor), "KWODBRECORDSET::MOVECURSOR", 1, 1, KW, nullptr},
    {FN(rs_nfields), "KWODBRECORDSET::NFIELDS", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(db_cleanup), "KWODBDATABASE::CLEANUP", 1, 1, 0, nullptr},
    {FN(db_connect), "KWODBDATABASE::CONNECT", 1, 1, KW, nullptr},
    {FN(db_executesql), "KWODBDATABASE::EXECUTESQL", 2, 2, 0, nullptr},
    {FN(db_getproperty), "KWODBDATABASE::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(db_setproperty), "KWODBDATABASE::SETPROPERTY", 1, 1, KW, nullptr},
    {FN(rs_addrecord), "KWODBRECORDSET::ADDRECORD", 1, 65535, KW, nullptr},
    {FN(rs_cleanup), "KWODBRECORDSET::CLEANUP", 1, 1, 0, nullptr},
    {FN(rs_deleterecord), "KWODBRECORDSET::DELETERECORD", 1, 1, 0, nullptr},
    {FN(rs_getproperty), "KWODBRECORDSET::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(rs_setfield), "KWODBRECORDSET::SETFIELD", 2, 3, KW, nullptr},
};
#undef FN

kwo_module::Structure structures[] = {
    {"KWODBDATABASE", db_tags, true, db_session_reset, &g_db_def},
    {"KWODBRECORDSET", rs_tags, true, rs_session_reset, &g_rs_def},
    {"ODBC_SQL_DATE", date_tags, false, nullptr, &g_date_def},
    {"ODBC_SQL_TIME", time_tags, false, nullptr, &g_time_def},
    {"ODBC_SQL_TIMESTAMP", timestamp_tags, false, nullptr, &g_timestamp_def},
    {"KWO_ODBCFIELD_T", field_tags, false, nullptr, nullptr},
    {"KWO_COLUMN_INFO_T", column_info_tags, false, nullptr, &g_column_info_def},
    {"DB_DRIVER_INFO", driver_info_tags, false, nullptr, &g_driver_info_def},
    {"DB_TABLE_INFO", table_info_tags, false, nullptr, &g_table_info_def},
};

// Keeps the name identities of the date structures (after they are defined).
int start() {
  g_date_id = g_date_def->id;
  g_time_id = g_time_def->id;
  g_timestamp_id = g_timestamp_def->id;
  return 1;
}

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures),
                            nullptr,    "KWO_MBLK_TABULON",
                            messages,   KWO_MODULE_COUNT(messages),
                            &g_block,   start,
                            functions,  KWO_MODULE_COUNT(functions),
                            procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
