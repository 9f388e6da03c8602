// Internal declarations shared by the registry files (routines, system
// variables, named variables, HELP, built-in structures).
#pragma once
#include <string>

#include "kwo/registry.h"

std::string kwo_reg_upcase(const char *s);
// The identifier of an any-case name, found without adding it; NULL if none.
KWO_IDENT *kwo_reg_find_ident(const char *name);
// Tells the host that a routine was added (no-op without a host callback).
void kwo_reg_notify_new_routine(KWO_IDENT *id, int is_function);
// Loads the module of a stub record and answers the real record (NULL when
// module loading is not available).
KWO_SYSFUN_DEF2 *kwo_reg_resolve_stub(KWO_SYSFUN_DEF2 *rec, int is_function);

// Language routines of the registry folder.
void kwo_reg_enable_sysrtn(int argc, KWO_VARIABLE *argv[], char *argk);
void kwo_reg_defsysv(int argc, KWO_VARIABLE *argv[], char *argk);
void kwo_reg_help(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_reg_isa(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *kwo_reg_typename(int argc, KWO_VARIABLE *argv[], char *argk);

// Terminal width and height for listings.
int kwo_reg_term_columns(void);

// Fill the static data of !COLOR and !CONST from their tables.
void kwo_builtin_fill_color(UCHAR *data, KWO_STRUCTDEF *def);
void kwo_builtin_fill_const(UCHAR *data, KWO_STRUCTDEF *def);
// Wildcard match of a HELP NAMES pattern, case ignored.
bool kwo_reg_name_match(const char *pattern, const char *name);
// Default print width of a type.
int kwo_reg_type_print_width(int type);
// Ends the pending output line.
void kwo_reg_end_line(void);
