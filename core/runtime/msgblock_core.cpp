// The core message block: every message of the core library in code order.
// The code of an entry is minus its index, so the order is part of the
// interface (see kwo/msgcodes.h, which names the same entries).
#include "kwo/runtime.h"

extern "C" {
// Supplies the name and format text of each core message as one table with C linkage, where an
// entry's position alone ties it to its code. The reserved entries hold their places: dropping
// KWO_M_RESERVED_18 would move KWO_M_CANT_CONTINUE from -23 to -22 and shift every later code with
// it. Extra entries beyond KWO_CORE_MSG_COUNT fail to compile, but too few compile quietly and
// leave zero-initialised slots at the end. The conversions in a text set which arguments its
// caller passes and in what order: KWO_M_BADCMDNO takes an integer, then a string. %N, %Fs and %Md
// are not standard printf conversions, so plain printf cannot format those texts.
KWO_MSG_DEF KWO_MessageCoreDefs[KWO_CORE_MSG_COUNT] = {
    {"KWO_M_SUCCESS", ""},  // 0
    {"KWO_M_GENERIC", "%s"},  // -1
    {"KWO_M_NAMED_GENERIC", "%N%s"},  // -2
    {"KWO_M_INTERR", "Internal error: %s."},  // -3
    {"KWO_M_SYSERR", "%NSystem error %s."},  // -4
    {"KWO_M_USER_ERR", "%N%s"},  // -5
    {"KWO_M_INVALIDMSG", "%NMessage code is invalid."},  // -6
    {"KWO_M_NOCMDMATCH", "No commands containing '%s' exist in the command buffer."},  // -7
    {"KWO_M_BADCMDNO", "Line number must lie between 1 and %d: '%s'."},  // -8
    {"KWO_M_TRCBCK", "%-*s %-16s"},  // -9
    {"KWO_M_TRCBCK_FULL", "%-*s %-16s %4d %s"},  // -10
    {"KWO_M_SWAP_SIZE_BAD", "%NOperand's size must be a multiple of swap datum size: %s."},  // -11
    {"KWO_M_LINETOOLONG", "Input line is too long for input buffer of %d characters."},  // -12
    {"KWO_M_MAX_IDENTS", "Too many parameters or structure tags defined."},  // -13
    {"KWO_M_ALIGN_TYPERR", "Error with (%s): Natural_len=%d, d0=%d, d1=%d."},  // -14
    {"KWO_M_ALIGN_TORTURE", "Error with alignment torture test: item = %d, is %d, should_be %d."},  // -15
    {"KWO_M_ALIGN_STSZERR", "Error with total struct size in torture: calculated %d, actual %d."},  // -16
    {"KWO_M_ALIGN_BADLEN", "INTERNAL ERROR: The NATURAL_LENGTH macro is %d but the computed value is %d."},  // -17
    {"KWO_M_RESERVED_18", ""},  // -18
    {"KWO_M_RESERVED_19", ""},  // -19
    {"KWO_M_RESERVED_20", ""},  // -20
    {"KWO_M_RESERVED_21", ""},  // -21
    {"KWO_M_RESERVED_22", ""},  // -22
    {"KWO_M_CANT_CONTINUE", "Can't continue from this point."},  // -23
    {"KWO_M_BAD_EXEC_COMMAND", "No such executive command: %s"},  // -24
    {"KWO_M_COMP_OK", "Compiled module: %s."},  // -25
    {"KWO_M_RESCOMP_OK", "Restored file: %s."},  // -26
    {"KWO_M_CANT_GO", "No valid main program present."},  // -27
    {"KWO_M_EXEC_NOSIZECMD", "The .SIZE executive command is obsolete and no longer has any effect."},  // -28
    {"KWO_M_GETOPT_ARGREQ", "Option requires argument: %s"},  // -29
    {"KWO_M_GETOPT_BADOPT", "Unknown option specified: %s"},  // -30
    {"KWO_M_RUN_MULTLIST", "Only one listing option (-l or -t) is allowed: %s %s"},  // -31
    {"KWO_M_CANT_EDIT", "Editing is not available in this environment."},  // -32
    {"KWO_M_EXEC_COMMAND_NOARGS", "Unexpected arguments to executive command: .%s"},  // -33
    {"KWO_M_COMPERR", "%d Compilation error(s) in module %s."},  // -34
    {"KWO_M_CODSECFUL", "Program code area full."},  // -35
    {"KWO_M_DATSECFUL", "Program data area full."},  // -36
    {"KWO_M_ILLCHAR", "Illegal character in program text."},  // -37
    {"KWO_M_ILLHOCONST", "Illegal character(s) in %s constant."},  // -38
    {"KWO_M_BYTTOOBIG", "Byte constant must be less than 256."},  // -39
    {"KWO_M_BADSYNTAX", "Syntax error."},  // -40
    {"KWO_M_BADSYNTAX_OBSSUBSCR", "Syntax Error. Attempt to subscript array with parenthesis. Please use '[]'."},  // -41
    {"KWO_M_MLTLABDEF", "Multiple definition of label."},  // -42
    {"KWO_M_UNDEFLAB", "Label is undefined: %s."},  // -43
    {"KWO_M_WRONGEND", "Type of end does not match statement (%s expected)."},  // -44
    {"KWO_M_SYMDEF", "%s is already defined with a conflicting definition."},  // -45
    {"KWO_M_PROFIRST", "Procedure header must appear first and only once: %s"},  // -46
    {"KWO_M_MUST_RUN", "Programs can't be compiled from single statement mode."},  // -47
    {"KWO_M_MAIN_INSIDE_PROC", "You compiled a main program while inside a procedure.  Returning."},  // -48
    {"KWO_M_COMPILER_FILES_FULL", "Too many open compiler files, File %s not opened."},  // -49
    {"KWO_M_BAD_COMMON", "Common block %s must contain variables."},  // -50
    {"KWO_M_OBSOLETE_ARRIDX", "Obsolete use of parenthesis to index array. Please use '[]'."},  // -51
    {"KWO_M_OBSOLETE_SYSRTN1", "Obsolete routine. Please consult the KWO Reference Manual for alternatives: %s"},  // -52
    {"KWO_M_OBSOLETE_SYSRTN2", "Obsolete routine. Consider using %s instead: %s"},  // -53
    {"KWO_M_OBSOLETE_SYSV", "Obsolete system variable. Please consult the KWO Reference Manual for alternatives: %s"},  // -54
    {"KWO_M_OBSOLETE_USERRTN", "Routine compiled from an obsolete library: %s"},  // -55
    {"KWO_M_ONLY1EXTRATYPE", "Routines cannot be declared with both _EXTRA and _REF_EXTRA."},  // -56
    {"KWO_M_INTTOOBIG", "Integer constant must be less than 32768."},  // -57
    {"KWO_M_LONGTOOBIG", "Long integer constant must be less than 2147483648."},  // -58
    {"KWO_M_UINTTOOBIG", "Unsigned integer constant must be less than 65536."},  // -59
    {"KWO_M_ULONGTOOBIG", "Unsigned long integer constant must be less than 4294967296."},  // -60
    {"KWO_M_SEM_MISMATCH", "Semantic mismatch in program text."},  // -61
    {"KWO_M_SEM_MISMATCHTOK", "Semantic mismatch in program text near this token."},  // -62
    {"KWO_M_BADCOMPILEOPT", "%NUnrecognised COMPILE_OPT option: %s"},  // -63
    {"KWO_M_NO_CONTINUE_IN_CASE", "CONTINUE not allowed within CASE or SWITCH statement."},  // -64
    {"KWO_M_BAD_BREAK_POS", "BREAK must be enclosed within a loop (FOR, WHILE, REPEAT), CASE, or SWITCH statement."},  // -65
    {"KWO_M_BAD_CONTINUE_POS", "CONTINUE must be enclosed within a FOR, WHILE, or REPEAT loop."},  // -66
    {"KWO_M_ILLIDENT", "%NIllegal identifier: %s."},  // -67
    {"KWO_M_FOR_LOOP_NOCMPASSIGN", "Compound assignment operator not allowed in FOR statement."},  // -68
    {"KWO_M_LVALINCRASSIGN", "++ and -- operators are not allowed on left hand side of assignment."},  // -69
    {"KWO_M_LVALINCRONLYONE", "Only one ++ or -- operator can be applied to a given assignable value."},  // -70
    {"KWO_M_ILLEGAL_ESCAPE", "Illegal escape sequence in template literal string."},  // -71
    {"KWO_M_MISSING_CHAR", "Missing %s in template literal string."},  // -72
    {"KWO_M_BADARGVAL", "%NValue of %s is out of allowed range."},  // -73
    {"KWO_M_BAD_FRETURN", "Return statement in functions must have 1 value."},  // -74
    {"KWO_M_BAD_PRETURN", "Return statement in procedures can't have values."},  // -75
    {"KWO_M_UPRO_UNDEF", "Attempt to call undefined procedure/function: '%s'."},  // -76
    {"KWO_M_UPROC_UNDEF", "Attempt to call undefined procedure: '%s'."},  // -77
    {"KWO_M_UFUNC_UNDEF", "Attempt to call undefined function: '%s'."},  // -78
    {"KWO_M_UPRO_MIXED", "Procedure called as function or vice versa."},  // -79
    {"KWO_M_UPRO_NOMAINRET", "Can't return from the main level."},  // -80
    {"KWO_M_COMP_TOOMANY", "Too many errors, compilation stopped."},  // -81
    {"KWO_M_BAD_LIBRARY_PROG", "Routine in library file is not valid and was not compiled."},  // -82
    {"KWO_M_PRO_ACTIVE", "Procedure was compiled while active: %s. Returning."},  // -83
    {"KWO_M_SIGINT", "Interrupt encountered."},  // -84
    {"KWO_M_CNTSIGNAL", "Attempt to set signal failed."},  // -85
    {"KWO_M_SIGNAL_DISALLOW", "%NSignal %d not allowed. Use alternative API."},  // -86
    {"KWO_M_BADOPCOD", "Stopped on unknown instruction(%u) at %u."},  // -87
    {"KWO_M_TYPCNVERR", "Type conversion error: Unable to convert given %s to %s."},  // -88
    {"KWO_M_UNKNOWNIN", "%NUnknown input to statement."},  // -89
    {"KWO_M_WRGNUMARGS", "%NIncorrect number of arguments."},  // -90
    {"KWO_M_BADTYPE", "Internal error: %s has an unknown type."},  // -91
    {"KWO_M_INVALIDTYPE", "%NInvalid type code specified."},  // -92
    {"KWO_M_NOCASEMATCH", "Case statement found no matches."},  // -93
    {"KWO_M_ONLYSIMFOR", "Only simple local variables may be used as FOR variables."},  // -94
    {"KWO_M_FOR_LOOP_OVERFLOW", "%NFOR loop index overflowed its type."},  // -95
    {"KWO_M_BADSTRTOBYTE", "Result of string to byte conversion has too many dimensions."},  // -96
    {"KWO_M_KEYWORD_BADEXTRA", "Invalid value for _EXTRA keyword: %s."},  // -97
    {"KWO_M_KEYWORD_BAD", "Keyword %s not allowed in call to: %s"},  // -98
    {"KWO_M_KEYWORD_BADREFEXTRA", "Keyword _REF_EXTRA is not allowed when calling a routine."},  // -99
    {"KWO_M_KEYWORD_ILLEGAL", "Keyword parameters not allowed in call."},  // -100
    {"KWO_M_KEYWORD_AMBIGUOUS", "Ambiguous keyword abbreviation: %s."},  // -101
    {"KWO_M_KEYWORD_NBAD", "Keyword array parameter %s must have from %d to %d elements."},  // -102
    {"KWO_M_KEYWORD_NBADEQ", "Keyword array parameter %s must have %d elements."},  // -103
    {"KWO_M_KEYWORD_CONFLICT", "%NConflicting keywords."},  // -104
    {"KWO_M_KEYWORD_EXCLUSIVE", "%NKeywords %s are mutually exclusive."},  // -105
    {"KWO_M_KEYWORD_DUP", "Duplicate keyword %s in call to: %s"},  // -106
    {"KWO_M_KEYWORD_BADVAL", "%NIllegal keyword value for %s."},  // -107
    {"KWO_M_KEYWORD_REQ", "%NKeyword parameters required."},  // -108
    {"KWO_M_KEYWORD_BADVALUE", "%NInvalid value specified for keyword %s: %s."},  // -109
    {"KWO_M_KEYWORD_SINGLEVALUE", "%NKeyword requires a single value: %s."},  // -110
    {"KWO_M_KEYWORD_BADCLEANUP", "%NUnexpected keyword cleanup stack found on return."},  // -111
    {"KWO_M_KEYWORD_CLAMP", "%NKeyword value out of range, clamped to the nearest limit."},  // -112
    {"KWO_M_KEYWORD_WRONGWID", "Keyword %s is not applicable to %s."},  // -113
    {"KWO_M_KEYWORD_READONLY", "%NKeyword is read-only and cannot be set."},  // -114
    {"KWO_M_BREAK_NOLINE", "%NUnable to find code corresponding to given source line."},  // -115
    {"KWO_M_BREAK_TABLEFULL", "%NBreakpoint table full."},  // -116
    {"KWO_M_BREAK_NOBKPT", "%NNo such breakpoint."},  // -117
    {"KWO_M_BREAK_REMOVED", "%NRecompilation of %s caused a breakpoint to be removed."},  // -118
    {"KWO_M_MATHERROR_DETECTED", "Program caused arithmetic error: %s"},  // -119
    {"KWO_M_BAD_FOR", "FOR loop entered illegally and index variable is undefined."},  // -120
    {"KWO_M_EXCEPTION_THROWN", "Call to CATCH generated an exception"},  // -121
    {"KWO_M_INVALID_DATA", "%NInfinite or invalid (NaN) operands not allowed."},  // -122
    {"KWO_M_MAIN_NORECURSE", "$MAIN$ cannot be called recursively."},  // -123
    {"KWO_M_RTN_DISABLED", "%NUnable to execute disabled routine."},  // -124
    {"KWO_M_RTN_NOTAVAIL", "%NRoutine is not available on this platform."},  // -125
    {"KWO_M_BADARGNAN", "%NValue of %s cannot be NaN."},  // -126
    {"KWO_M_BADINCRTYPE", "%NData of this type cannot be used with increment or decrement operators: %s."},  // -127
    {"KWO_M_NOSUCHVAR", "%NVariable not found: %s"},  // -128
    {"KWO_M_NOSUCHCOMMON", "%NCommon block does not exist: %s"},  // -129
    {"KWO_M_NOSYSVAR", "%NSystem Variables not allowed in this context: %s."},  // -130
    {"KWO_M_DELVAR_TERMMAIN", "Active main program terminated by call to DELVAR."},  // -131
    {"KWO_M_LANGFEATURE_DISABLED", "%N%s not available."},  // -132
    {"KWO_M_TMPMULTIFREE", "Temporary variable freed more than once."},  // -133
    {"KWO_M_WRITE_TO_TEMP", "Attempt to store into an expression: %s."},  // -134
    {"KWO_M_TMPCLEANUP", "Temporary variables are still checked out - cleaning up..."},  // -135
    {"KWO_M_TMP_ILLGL", "Illegal use of a temporary variable."},  // -136
    {"KWO_M_CNTGETMEM", "Unable to allocate memory: %s."},  // -137
    {"KWO_M_CANT_EXTEND_COMMON", "Attempt to extend common block: %s"},  // -138
    {"KWO_M_HANDLE_NOMOREIDS", "All available handle identifiers are in use."},  // -139
    {"KWO_M_HANDLE_BADID", "%NInvalid handle identifier: %d."},  // -140
    {"KWO_M_HANDLE_MOVELOOP", "%NStatic handle (%s) must not be a child of moving handle (%s)."},  // -141
    {"KWO_M_HANDLE_NOTLH_SIBLING", "%NTop level handles cannot have siblings: %s."},  // -142
    {"KWO_M_ARRDSCBAD", "Array has a corrupted descriptor: %s."},  // -143
    {"KWO_M_BADARROFF", "Specified offset to array is out of range: %s."},  // -144
    {"KWO_M_NOSCNALL", "*:n subscript form not allowed."},  // -145
    {"KWO_M_BADARRSUB", "Attempt to subscript %s with %s is out of range."},  // -146
    {"KWO_M_ILLGL_SUBS", "Out of range subscript encountered: %s."},  // -147
    {"KWO_M_ILLGL_RANGE", "Illegal subscript range: %s."},  // -148
    {"KWO_M_NOSCNALL_STRIDE", "n:n:* subscript form not allowed."},  // -149
    {"KWO_M_ILLGL_ARRSUBS", "Array used to subscript array contains out of range subscript: %s."},  // -150
    {"KWO_M_ILLGL_STRIDE", "Range subscript stride must not be zero: %s."},  // -151
    {"KWO_M_BAD_SUBS_ARRAY", "Array subscript for %s must have same size as source expression."},  // -152
    {"KWO_M_BAD_ARRAY_SUBS", "All array subscripts must be same size. Var = %s"},  // -153
    {"KWO_M_REFORM_BAD_SUBS", "%NNew subscripts must not change the number elements in %s."},  // -154
    {"KWO_M_ISHFT_BADTYPE", "%NOperand must be integer: %s"},  // -155
    {"KWO_M_TOOMANYSUBS", "Only %d subscripts allowed."},  // -156
    {"KWO_M_BADARRDNUM", "Arrays are allowed 1 - %d dimensions."},  // -157
    {"KWO_M_BADARRDIM", "Array dimensions must be greater than 0."},  // -158
    {"KWO_M_TOOFEWELTS", "%NArray %s does not have enough elements."},  // -159
    {"KWO_M_ARRAY_NODIMS", "%NNo dimensions specified for result."},  // -160
    {"KWO_M_ARRAY_ONLY1OR2DIM", "%NOnly 1 or 2 dimensions allowed: %s"},  // -161
    {"KWO_M_ARRAY_MUSTBEND", "%NArray must have %d dimensions: %s."},  // -162
    {"KWO_M_ARRAY_DIMBADFACT", "%NResult dimensions must be integer factor of original dimensions"},  // -163
    {"KWO_M_VECTOR_WRONGLEN", "%NVector must have %d elements: %s"},  // -164
    {"KWO_M_ARRAY_2DDIMMISMATCH", "Array must have dimensions of (%d, %d): %s."},  // -165
    {"KWO_M_ARR_DIMPOW2", "%NDimensions of array must be powers of 2: %s."},  // -166
    {"KWO_M_BAD_DIM_MULT", "%NDimensions must be a multiple of the original dimensions."},  // -167
    {"KWO_M_COUNT_MISMATCH", "%NNumber of %s does not match number of %s."},  // -168
    {"KWO_M_ARRAY_TOOMANYELTS", "Array has too many elements."},  // -169
    {"KWO_M_ARRAY_BADDIMS", "Array must have dimensions of %s: %s."},  // -170
    {"KWO_M_NOT1ELT", "%NExpression must be a scalar or 1 element array in this context: %s."},  // -171
    {"KWO_M_BADARGVAL2", "%NValue of %s is out of allowed range: %s"},  // -172
    {"KWO_M_BADARRAYVAL", "%NValue of %s[%Md] is out of allowed range."},  // -173
    {"KWO_M_BADBITMAPDIMS", "%NArray %s must be [X,Y], [X,Y,3] or [X,Y,4]."},  // -174
    {"KWO_M_REQSAMENUMELTS", "%NRequested operation requires arguments to have same number of elements."},  // -175
    {"KWO_M_REQSAMETYPE", "%NArguments must have the same type."},  // -176
    {"KWO_M_ARRCRE_SYNTAX", "Illegal array creation syntax."},  // -177
    {"KWO_M_ARRCRE_NELEMENTS", "Number of elements must be greater than 0."},  // -178
    {"KWO_M_ARRCRE_STRIDE", "Array creation stride must not be 0."},  // -179
    {"KWO_M_BADARRAYLENGTHS", "%NInput arrays must have the same number of elements."},  // -180
    {"KWO_M_UNDEFVAR", "%NVariable is undefined: %s."},  // -181
    {"KWO_M_NOTARRAY", "%NExpression must be an array in this context: %s."},  // -182
    {"KWO_M_NOTSCALAR", "%NExpression must be a scalar in this context: %s."},  // -183
    {"KWO_M_NOEXPR", "%NExpression must be named variable in this context: %s."},  // -184
    {"KWO_M_NOCONST", "%NConstant not allowed in this context: %s."},  // -185
    {"KWO_M_NOFILE", "%NFile expression not allowed in this context: %s."},  // -186
    {"KWO_M_NOINT", "%NInteger expression not allowed in this context: %s."},  // -187
    {"KWO_M_NOFLOAT", "%NFloating point expression not allowed in this context: %s."},  // -188
    {"KWO_M_NOCOMPLEX", "%NComplex expression not allowed in this context: %s."},  // -189
    {"KWO_M_NOSTRING", "%NString expression not allowed in this context: %s."},  // -190
    {"KWO_M_NOSTRUCT", "%NStruct expression not allowed in this context: %s."},  // -191
    {"KWO_M_REQSTR", "%NString expression required in this context: %s."},  // -192
    {"KWO_M_NULLSTR", "%NNull string not allowed in this context: %s."},  // -193
    {"KWO_M_NOSCALAR", "%NScalar variable not allowed in this context: %s."},  // -194
    {"KWO_M_NOPTR", "%NPointer expression not allowed in this context: %s."},  // -195
    {"KWO_M_NOOBJREF", "%NObject reference expression not allowed in this context: %s."},  // -196
    {"KWO_M_NOCON_INT", "%NExpression containing integer data not allowed in this context: %s."},  // -197
    {"KWO_M_NOCON_FLOAT", "%NExpression containing floating point data not allowed in this context: %s."},  // -198
    {"KWO_M_NOCON_COMPLEX", "%NExpression containing complex data not allowed in this context: %s."},  // -199
    {"KWO_M_NOCON_STRING", "%NExpression containing string data not allowed in this context: %s."},  // -200
    {"KWO_M_NOCON_PTR", "%NExpression containing pointers not allowed in this context: %s."},  // -201
    {"KWO_M_NOCON_OBJREF", "%NExpression containing object references not allowed in this context: %s."},  // -202
    {"KWO_M_NOMEMINT64", "%NThis routine is 32-bit limited and cannot handle this many elements: %s."},  // -203
    {"KWO_M_NOTSYSVAR", "Not a legal system variable: %s."},  // -204
    {"KWO_M_SYSV_BADNAME", "%NIllegal system variable name: %s."},  // -205
    {"KWO_M_SYSV_CONFDEF", "%NConflicting definition for %s."},  // -206
    {"KWO_M_SYSV_NOWRT", "Attempt to write to a readonly variable: %s."},  // -207
    {"KWO_M_CONF_STRUCT", "Conflicting data structures: %s,%s."},  // -208
    {"KWO_M_STRUC_CONFD", "Wrong number of tags defined for structure: %s."},  // -209
    {"KWO_M_STRUC_CONFT", "Conflicting or duplicate structure tag definition: %s."},  // -210
    {"KWO_M_STRUC_UNDEF", "Structure type not defined: %s."},  // -211
    {"KWO_M_NO_STRUC_FILE", "Structures or files not allowed in this context: %s"},  // -212
    {"KWO_M_TAG_UNDEF", "Tag name %s is undefined for structure %s."},  // -213
    {"KWO_M_STRUC_REQ", "Expression must be a structure in this context: %s."},  // -214
    {"KWO_M_STRUC_TOODEEP", "Structure references nested too deeply: %s."},  // -215
    {"KWO_M_TAG_ILLGL", "Invalid tag number, %s, structure %s."},  // -216
    {"KWO_M_STRUCTCONV", "Unable to convert variable %s type struct."},  // -217
    {"KWO_M_NOANON_STRUCT", "Named structures can't contain anonymous structure members"},  // -218
    {"KWO_M_SASSIGN_NOSUCHTAG", "%NDestination lacks %s tag %s. Not copied."},  // -219
    {"KWO_M_SASSIGN_SHORTSRC", "%N%s tag %s is shorter in destination. The end will be zero filled."},  // -220
    {"KWO_M_SASSIGN_LONGSRC", "%N%s tag %s is longer than destination. The end will be clipped."},  // -221
    {"KWO_M_SASSIGN_TYPCNVERR", "%NIncompatible types. Unable to convert %s tag %s from %s to %s."},  // -222
    {"KWO_M_STRUC_ILLTAGNAM", "Illegal tag name: %s."},  // -223
    {"KWO_M_BAD_FILE_SUBS", "Range illegal for record number in assoc var ref: %s"},  // -224
    {"KWO_M_BAD_FILE_SUBSN", "%NFile variable subscripts out of range."},  // -225
    {"KWO_M_NEGASSOCOFF", "%NOffset parameter must be non-negative: %s."},  // -226
    {"KWO_M_ILLOP", "Illegal operator."},  // -227
    {"KWO_M_OPCONMAX", "Too many operands for array concatenation."},  // -228
    {"KWO_M_CATLEVMAX", "Only eight levels of variable concatenation are allowed."},  // -229
    {"KWO_M_CONARGMIS", "Unable to concatenate variables because the dimensions do not agree: %s."},  // -230
    {"KWO_M_ILLGL_STRING_OP", "Operation illegal with strings."},  // -231
    {"KWO_M_ILLGL_COMPLEX_OP", "Operation illegal with complex type."},  // -232
    {"KWO_M_ILLGL_FLOAT_OP", "Operation illegal with floating/double types."},  // -233
    {"KWO_M_MAT_MULT_INCOMPAT", "Operands of matrix multiply have incompatible dimensions: %s, %s."},  // -234
    {"KWO_M_PROGEOF", "End of file encountered before end of program."},  // -235
    {"KWO_M_PROGEOF_WARN", "End of file encountered before end of program.%Fs"},  // -236
    {"KWO_M_CNTOPNFIL", "%NError opening file.%Fs"},  // -237
    {"KWO_M_CANT_CLOSE_FILE", "%NError closing file.%Fs"},  // -238
    {"KWO_M_CLOSE_BATCH_FILE", "%NPrematurely closing batch file: %Fs."},  // -239
    {"KWO_M_FILE_BADNAME", "%NFilename argument must be a scalar string: %s."},  // -240
    {"KWO_M_FILE_ALRDYOPN", "%NFile unit is already open.%Fs."},  // -241
    {"KWO_M_FILE_NOTOPEN", "%NFile unit is not open: %d."},  // -242
    {"KWO_M_FILE_BADUNIT", "%NFile unit is not within allowed range: %d."},  // -243
    {"KWO_M_FILE_RESERVED", "%NFile unit does not allow this operation.%Fs"},  // -244
    {"KWO_M_FILE_NOREAD", "%NFile is not open for input.%Fs"},  // -245
    {"KWO_M_FILE_NOWRITE", "%NFile is not open for output.%Fs"},  // -246
    {"KWO_M_FILE_NOLUNLEFT", "%NAll available logical units are currently in use."},  // -247
    {"KWO_M_FILE_READERR", "%NError encountered reading from file.%Fs"},  // -248
    {"KWO_M_FILE_WRITERR", "%NError encountered writing to file.%Fs"},  // -249
    {"KWO_M_FILE_EOF", "%NEnd of file encountered.%Fs"},  // -250
    {"KWO_M_FILE_NEGPOINT", "%NNegative position argument not allowed. Position: %Fd,%Fs."},  // -251
    {"KWO_M_FILE_BADPOINT", "%NError changing file pointer. Position: %Fd,%Fs"},  // -252
    {"KWO_M_FILE_NULLNAME", "%NNull filename not allowed."},  // -253
    {"KWO_M_CANT_FLUSH_FILE", "%NError flushing file.%Fs"},  // -254
    {"KWO_M_FILE_FREADERR", "%NInput conversion error.%Fs"},  // -255
    {"KWO_M_FILE_IOCTLERR", "%NError in file control operation."},  // -256
    {"KWO_M_FILE_CNTFORMIO", "%NFormatted I/O is not allowed with %s files.%Fs"},  // -257
    {"KWO_M_FILE_CNTGETSTAT", "%NUnable to obtain file status.%Fs"},  // -258
    {"KWO_M_CLOSE_NOT_ALLOWED", "%NReserved file cannot be closed in this manner.%Fs"},  // -259
    {"KWO_M_FILE_NOTTY", "%NOperation is invalid on a terminal.%Fs"},  // -260
    {"KWO_M_FILE_NOGUI", "%NOperation is invalid on a GUI interface.%Fs"},  // -261
    {"KWO_M_FILE_CNTDELETE", "%NUnable to delete file.%Fs"},  // -262
    {"KWO_M_FILE_CNTUNFORMIO", "%NUnformatted I/O is not allowed with %s files.%Fs"},  // -263
    {"KWO_M_FILE_BADINITNAM", "%NInvalid initial file name."},  // -264
    {"KWO_M_FILE_NOT64BIT", "%NFile is too large for 32-bit file offsets."},  // -265
    {"KWO_M_FILE_PATH_TOOLONG", "%NFile_Specification argument exceeds maximum %d characters."},  // -266
    {"KWO_M_FILE_CMP_NOENDSEEK", "%NSeeking from the end of a compressed file is not allowed.%Fs"},  // -267
    {"KWO_M_FILE_CMP_CNTRANDW", "%NCompressed files cannot be open for both input and output simultaneously.%Fs"},  // -268
    {"KWO_M_FILE_CNTOPNDIR", "%NUnable to open directory.%Fs"},  // -269
    {"KWO_M_FILE_NOFMTBUF", "%NUnable to perform formatted I/O on unbuffered file.%Fs"},  // -270
    {"KWO_M_FILE_CNTAPNDTYPE", "%NUnable to perform APPEND operation on this type file.%Fs"},  // -271
    {"KWO_M_FILE_CNTSETEXECBIT", "%NUnable to set the execute permission of the file."},  // -272
    {"KWO_M_FILE_ZLIB_ERR", "%NError in ZLIB compression library - %s.%Fs"},  // -273
    {"KWO_M_FILE_GZIP_ERR", "%NError in GZIP compression library - %s.%Fs"},  // -274
    {"KWO_M_FILE_CNTMKSPARSE", "%NUnable to make the file sparse."},  // -275
    {"KWO_M_FILE_REQSTDIO", "%NFile must be opened with the STDIO attribute in this context.%Fs"},  // -276
    {"KWO_M_FILE_NOXDR", "%NOperation is invalid on an XDR file.%Fs"},  // -277
    {"KWO_M_FILE_NOCOMPRESS", "%NOperation is invalid on a compressed file.%Fs"},  // -278
    {"KWO_M_FILE_SOCKET_OPNERR", "%NUnable to make socket.%Fs"},  // -279
    {"KWO_M_FILE_SOCKET_BADHOST", "%NUnable to lookup host.%Fs"},  // -280
    {"KWO_M_FILE_SOCKET_CNTCONNECT", "%NUnable to connect to host.%Fs"},  // -281
    {"KWO_M_FILE_SOCKET_BADPORT", "%NUnable to convert port name to numeric value.%Fs"},  // -282
    {"KWO_M_FILE_NOSOCKET", "%NOperation is invalid on a socket.%Fs"},  // -283
    {"KWO_M_FILE_SOCKET_BADPORTNAME", "%NUnknown port name."},  // -284
    {"KWO_M_FILE_SOCKET_NULLPORTNAME", "%NNull port argument not allowed."},  // -285
    {"KWO_M_FILE_SOCKET_CNTINITWINSOCK", "%NUnable to initialize Windows WINSOCK subsystem.%Fs"},  // -286
    {"KWO_M_FILE_CNTSTDIO", "%NThe requested file cannot be opened via Stdio on this platform: %Fs"},  // -287
    {"KWO_M_FILE_CNTMKDIR", "%NUnable to create directory: %s"},  // -288
    {"KWO_M_FILE_CNTSETMODE", "%NUnable to set file mode %o. %Fs"},  // -289
    {"KWO_M_FILE_NAMETOOLONG", "%NFilename is too long for this operating system: %s."},  // -290
    {"KWO_M_FILE_DIRACCESS", "%NUnable to access directory: %s"},  // -291
    {"KWO_M_FILE_BADUNCGLOB", "%NWildcard characters not allowed in host or share segments of Windows UNC file path: %s"},  // -292
    {"KWO_M_FILE_CNTEXPPATH", "%NUnable to expand wildcards in file path, or file does not exist: %s"},  // -293
    {"KWO_M_IO_BUFTOOBIG", "%NInput/Output buffer cannot be expanded beyond %Md bytes."},  // -294
    {"KWO_M_FILE_TRUNCATE_BADTYPE", "%NUnable to set end of file on this type of file.%Fs"},  // -295
    {"KWO_M_FILE_TRUNCATE_FAIL", "%NUnable to set end of file.%Fs"},  // -296
    {"KWO_M_FILE_USROPABORT", "%NFile operation aborted on user interrupt."},  // -297
    {"KWO_M_FILE_CP_SAMEFILE", "%NSource file must be different from target file.%Fs"},  // -298
    {"KWO_M_FILE_CP_CNTMMAP", "%NUnable to map the source file for copying."},  // -299
    {"KWO_M_FILE_CNTCPY", "Unable to copy file: Source %Fs, Destination %Fs"},  // -300
    {"KWO_M_FILE_CNTMOVE", "Unable to rename file: Source %Fs, Destination %Fs"},  // -301
    {"KWO_M_FILE_CP_VERBOSEFILE", "%NCopied %s to %s (%Fd bytes)."},  // -302
    {"KWO_M_FILE_CP_VERBOSEDIR", "%NCopied directory %s to %s."},  // -303
    {"KWO_M_FILE_CP_VERBOSESYMLINK", "%NCopying symbolic link."},  // -304
    {"KWO_M_FILE_CP_VERBOSELINK", "%NCopying link."},  // -305
    {"KWO_M_FILE_CP_VERBOSEFIFO", "%NCopying named pipe."},  // -306
    {"KWO_M_FILE_CP_VERBOSEMOVE", "%NMoved %s to %s."},  // -307
    {"KWO_M_FILE_RM_VERBOSEFILE", "%NRemoved file: %s."},  // -308
    {"KWO_M_FILE_RM_VERBOSEDIR", "%NRemoved directory: %s."},  // -309
    {"KWO_M_FILE_CP_DSTEXISTS", "%NDestination file already exists.%Fs."},  // -310
    {"KWO_M_FILE_CP_CNTCREDIR", "%NCannot create destination. Directory of same name already exists.%Fs."},  // -311
    {"KWO_M_FILE_CP_SRCDIR", "%NSource file cannot be directory in non-recursive copy.%Fs"},  // -312
    {"KWO_M_FILE_CP_REQDIRDST", "%NDestination must be a directory.%Fs"},  // -313
    {"KWO_M_FILE_CNTREADSYMLINK", "%NUnable to read the symbolic link."},  // -314
    {"KWO_M_FILE_CNTLINK", "%NUnable to create the hard link."},  // -315
    {"KWO_M_FILE_CNTSYMLINK", "%NUnable to create the symbolic link."},  // -316
    {"KWO_M_FILE_CNTMKFIFO", "%NUnable to create the named pipe."},  // -317
    {"KWO_M_FILE_CNTLINKDIR", "%NUnable to link a directory."},  // -318
    {"KWO_M_FILE_NORAWIO", "%NOperation is invalid on a rawio file.%Fs"},  // -319
    {"KWO_M_FILE_F77FILBAD", "%NCorrupted f77 unformatted file detected.%s"},  // -320
    {"KWO_M_FILE_F77RTOOBIG", "%NAttempt to read past end of FORTRAN unformatted file record.%s"},  // -321
    {"KWO_M_FILE_NOPIPE", "%NOperation is invalid on a pipe.%Fs"},  // -322
    {"KWO_M_FILE_CNTRENAME", "%NUnable to rename the file."},  // -323
    {"KWO_M_FILE_CNTPOLL", "%NUnable to poll files for input."},  // -324
    {"KWO_M_FILE_MSWINNOPIPE", "%NPipes are not available for this kind of unit."},  // -325
    {"KWO_M_FILE_SOCKET_CNTBIND", "%NUnable to bind socket.%Fs"},  // -326
    {"KWO_M_FILE_SOCKET_CNTACCEPT", "%NUnable to accept on socket.%Fs"},  // -327
    {"KWO_M_FILE_SOCKET_CNTLISTEN", "%NUnable to set socket to listen mode.%Fs"},  // -328
    {"KWO_M_FILE_SOCKET_CNTGETNAM", "%NUnable to retreive socket name.%Fs"},  // -329
    {"KWO_M_FILE_REQSOCKLISTEN", "%NFile must be a socket in listener mode.%Fs"},  // -330
    {"KWO_M_FMT_NOOPAR", "'(' expected.\n%s\n%s"},  // -331
    {"KWO_M_FMT_UNEXEOF", "Unexpected end of format.\n%s\n%s"},  // -332
    {"KWO_M_FMT_EXCOMMA", "Extra comma(s) in format.\n%s\n%s"},  // -333
    {"KWO_M_FMT_NOSEP", "Expected comma or slash.\n%s\n%s"},  // -334
    {"KWO_M_FMT_NOCOMMA", "Comma expected.\n%s\n%s"},  // -335
    {"KWO_M_FMT_BADTEXT", "Unexpected text in format.\n%s\n%s"},  // -336
    {"KWO_M_FMT_TEXTLEFT", "Unexpected text at end of format.\n%s\n%s"},  // -337
    {"KWO_M_FMT_RNG", "Value is out of allowed range (%Md - %Md).\n%s\n%s"},  // -338
    {"KWO_M_FMT_RNGMIN", "Value must be greater or equal to %Md.\n%s\n%s"},  // -339
    {"KWO_M_FMT_NOREPALL", "Repetition count not allowed with \"%s\".\n%s\n%s"},  // -340
    {"KWO_M_FMT_EXINT", "Expected integer value.\n%s\n%s"},  // -341
    {"KWO_M_FMT_SHRTHFLD", "Not enough characters in Hollerith field.\n%s\n%s"},  // -342
    {"KWO_M_FMT_TOOCOMP", "Format has too many elements. Re-write as multiple I/O statements."},  // -343
    {"KWO_M_FMT_LOOP", "Infinite format loop detected."},  // -344
    {"KWO_M_FMT_EOR", "End of input record encountered on file unit: %d."},  // -345
    {"KWO_M_FMT_DATAMIS", "Unable to apply format code %s to input: \"%s\"."},  // -346
    {"KWO_M_FMT_EXFLAG", "Extra flag character (%s) in format.\n%s\n%s"},  // -347
    {"KWO_M_STRING_TOO_LONG", "%NString too long: %s."},  // -348
    {"KWO_M_STRING_FMTTOOMANY", "%NToo many format codes for STRING."},  // -349
    {"KWO_M_READS_EOF", "%NEnd of input data encountered: %s"},  // -350
    {"KWO_M_FMT_NOTINDATE", "Format code not allowed within a date specification: \"%s\".\n%s\n%s"},  // -351
    {"KWO_M_FMT_ONLYINDATE", "Format code only allowed within a date specification: \"%s\".\n%s\n%s"},  // -352
    {"KWO_M_CAL_CNTGETJULTIME", "%NUnable to obtain current Julian time"},  // -353
    {"KWO_M_CAL_NOJULYR0", "Calendar year 0 does not exist."},  // -354
    {"KWO_M_CHILDPROCERR", "%NError managing child process."},  // -355
    {"KWO_M_CNTGETHNAM", "%NUnable to get the host name."},  // -356
    {"KWO_M_CHILD_CNTSPAWN", "%NError executing spawn command."},  // -357
    {"KWO_M_CNTGETWD", "Unable to get working directory."},  // -358
    {"KWO_M_CHILD_WAITERR", "%NInvalid use of the UNIT keyword."},  // -359
    {"KWO_M_PIPE_OPNERR", "%NUnable to open a pipe to the child process."},  // -360
    {"KWO_M_FACILITY_UNAVAILABLE", "%NFacility unavailable on this operating system."},  // -361
    {"KWO_M_PATH_TOOMANY", "Too many elements in !PATH. Not adding: %s"},  // -362
    {"KWO_M_BADIOCTL", "%NInvalid device control request."},  // -363
    {"KWO_M_FORK_FAILED", "%NUnable to create a child process."},  // -364
    {"KWO_M_CNTGETPID", "%NUnable to get the process identifier."},  // -365
    {"KWO_M_CNTGETPGRPS", "%NUnable to get the process groups."},  // -366
    {"KWO_M_CHILDPROCINTKILL", "Interrupt encountered. Child process killed"},  // -367
    {"KWO_M_CHILDPROCINTATTEMPTKILL", "Interrupt encountered. Attempting to terminate subprocess. If child does not exit, use the Windows Task Manager."},  // -368
    {"KWO_M_CHILDCNTGETOUTPUT", "%NUnable to capture child process output"},  // -369
    {"KWO_M_UNKNOWNUSER", "%NUnknown user."},  // -370
    {"KWO_M_NOUSRTILDE", "%N: ~user form of tilde expansion only supported under Unix: ~%s"},  // -371
    {"KWO_M_ENVVARBADSUB", "%NBad environment variable substitution syntax."},  // -372
    {"KWO_M_DYNAMIC_LINKER", "%NError loading sharable executable.\nSymbol: %s, File = %s\n%s"},  // -373
    {"KWO_M_CALLEXT_ARGTOOBIG", "%N Cannot pass types larger than a machine pointer by value: %s."},  // -374
    {"KWO_M_DLINK_UNLOADERR", "%NFailed to unload %s %s: %s."},  // -375
    {"KWO_M_DLINK_AGPATHTOOLONG", "%NPath to auto glue directory is too long: %s"},  // -376
    {"KWO_M_DLINKCE_BLTINGLU", "%NGlue code %s is built in to %s."},  // -377
    {"KWO_M_DLINKCE_EXTGLUFND", "%NExisting glue code loaded: %s."},  // -378
    {"KWO_M_DLINKCE_NEWGLUFND", "%NNew glue code loaded: %s"},  // -379
    {"KWO_M_DLINKCE_GLUNOTFND", "%NGlue code not found: %s"},  // -380
    {"KWO_M_DLINKCE_WRTGLUCODE", "%NWriting C glue code: %s"},  // -381
    {"KWO_M_DLINKCC_WRTBLDSCRIPT", "%NWriting build script: %s"},  // -382
    {"KWO_M_DLINKCC_RUNBLDSCRIPT", "%NRunning build script: %s"},  // -383
    {"KWO_M_DLINK_AGNAMETOOLONG", "%NFile name too long. Unable to generate auto glue for this many parameters."},  // -384
    {"KWO_M_DLINKCC_WRTEXPORT", "%NWriting linker %s file: %s"},  // -385
    {"KWO_M_ADDRTNMISMATCH", "Re-definition of routine %s is incompatible with original."},  // -386
    {"KWO_M_DLM_RTNBEFOREMOD", "MODULE line must precede FUNCTION or PROCEDURE definition on line %d: %s."},  // -387
    {"KWO_M_DLM_NOMODULE", "Dynamically loadable module definition file lacks a MODULE directive: %s."},  // -388
    {"KWO_M_DLM_OK", "Loaded DLM: %s."},  // -389
    {"KWO_M_DLM_NORTN", "Dynamically loadable module %s failed to define routine: %s."},  // -390
    {"KWO_M_DLM_FAIL", "Dynamically loadable module failed to load: %s."},  // -391
    {"KWO_M_DLM_NOSUCHMOD", "Unknown dynamically loadable module: %s."},  // -392
    {"KWO_M_DLM_DUPRTN", "Dynamically loadable module %s redefines existing routine %s on line %d of module definition file: %s."},  // -393
    {"KWO_M_DLM_ERREXIT", "Exiting due to dynamically loadable module definition errors: %s."},  // -394
    {"KWO_M_DLM_SYNTAX", "Unknown directive \"%s\" on line %d of dynamically loadable module definition file: %s."},  // -395
    {"KWO_M_DLM_ONLYONE", "Multiple instance of %s detected on line %d of dynamically loadable module definition file: %s."},  // -396
    {"KWO_M_DLM_SYNTAX2", "Unknown value in field %d of line %d in dynamically loadable module definition file: %s."},  // -397
    {"KWO_M_DLM_ARGREQ", "Directive requires argument on line %d of dynamically loadable module definition file: %s."},  // -398
    {"KWO_M_DLM_BADCHECK", "Dynamically loadable module definition file has an incorrect checksum: %s."},  // -399
    {"KWO_M_DLM_STRUCTBEFOREMOD", "MODULE line must precede STRUCTURE declaration on line %d: %s."},  // -400
    {"KWO_M_DLM_NOSTRUCT", "Dynamically loadable module %s failed to define structure: %s."},  // -401
    {"KWO_M_DLM_DUPSTRUCT", "Dynamically loadable module %s redefines existing structure %s on line %d of module definition file: %s."},  // -402
    {"KWO_M_DLM_UNAVAILABLE", "%NDynamically loadable module is unavailable on this platform: %s."},  // -403
    {"KWO_M_MSGBLK_NOSUCHBLOCK", "Attempt to reference unknown message block: %s."},  // -404
    {"KWO_M_MSGBLK_DUP", "Attempt to install an existing message block: %s."},  // -405
    {"KWO_M_MSGBLK_NOERR", "Message block %s does not contain specified error: %s."},  // -406
    {"KWO_M_SR_BADSAVFIL", "%NNot a valid save file: %s."},  // -407
    {"KWO_M_SR_TRUNC", "%NTruncated save file, restored as much as possible: %s."},  // -408
    {"KWO_M_SR_BADMAGIC", "%NUnexpected item code found in save file."},  // -409
    {"KWO_M_SR_UNDEF", "%NUndefined item not saved: %s."},  // -410
    {"KWO_M_SR_MAINONLY", "%NThis operation is allowed only at the main program level."},  // -411
    {"KWO_M_SR_SAVE", "%NSaved %s: %s."},  // -412
    {"KWO_M_SR_RESTORE", "%NRestored %s: %s."},  // -413
    {"KWO_M_SR_RABORT", "%NUnable to continue restore operation."},  // -414
    {"KWO_M_SR_ALIAS", "%N%s not placed in common block %s because it would alias existing definition for %s."},  // -415
    {"KWO_M_SR_STRABORT", "%NStructure not restored due to conflict with existing definition: %s."},  // -416
    {"KWO_M_SR_SYSVCON", "%NRead only system defined system variable not restored: %s."},  // -417
    {"KWO_M_SR_BADVERSION", "%NObsolete SAVE/RESTORE file: %s."},  // -418
    {"KWO_M_SR_MISTAGTYP", "%NUnable to restore structure, tag type disagrees with existing definition: %s."},  // -419
    {"KWO_M_SR_MISTAGNAM", "%NTag names disagree. Using original definition: %s(restored) -> %s(existing)."},  // -420
    {"KWO_M_SR_READINFO", "%NSave file written by %s@%s, %s."},  // -421
    {"KWO_M_SR_VMSONLYFILE", "%NVMS-only SAVE/RESTORE file: %s."},  // -422
    {"KWO_M_SR_TYPE", "%N%s SAVE/RESTORE file."},  // -423
    {"KWO_M_SR_PRO_ACTIVE", "%NProcedure %s can't be restored while active."},  // -424
    {"KWO_M_SR_PRO_BADVER", "%NProcedures can't be restored from old versions."},  // -425
    {"KWO_M_SR_READKWOINFO", "%N%s version %s (%s, %s)."},  // -426
    {"KWO_M_SR_PRO_BADVER_NAME", "%NIncompatible saved routine from old version not restored: %s.\nData from save files can be restored by any subsequent KWO version, but saved routines are only restorable by the KWO version that wrote the file and subsequent versions that have compatible internal pcode. Please re-compile your source code with this version of KWO. More information is available in the documentation for RESTORE."},  // -427
    {"KWO_M_SR_RESTOREAS", "%NRestored %s %s as %s."},  // -428
    {"KWO_M_SR_NONAMEVAR", "%NUnable to save variable with no name: %s."},  // -429
    {"KWO_M_SR_RSABADSTRUCT", "%NRelaxed structure assignment definition for %s lacks the ignore refcnt flag."},  // -430
    {"KWO_M_SR_RSADONE", "%NRecovering incompatible definition of structure %s using relaxed structure assignment rules."},  // -431
    {"KWO_M_SR_32BITLIMIT", "%NData too large for a 32-bit save file."},  // -432
    {"KWO_M_SR_64ARRTOOBIG", "%NArray too large for a 32-bit save file."},  // -433
    {"KWO_M_SR_64STRUCTTOOBIG", "%NStructure too large for a 32-bit save file."},  // -434
    {"KWO_M_SR_STRINGTOOLONG", "%NString too long for a 32-bit save file."},  // -435
    {"KWO_M_SR_PRO_BADVER_BACKTOTHEFUTURE", "%NIncompatible saved routine written by KWO version newer than this one not restored: %s"},  // -436
    {"KWO_M_SR_USERDESC", "%NDescription: %s."},  // -437
    {"KWO_M_SR_NOTINFILE", "%N%s not found in save file: %s"},  // -438
    {"KWO_M_SR_MTIMECNG", "%NSavefile modification time changed, content change possible: %s"},  // -439
    {"KWO_M_SR_HEAPVARWRGTYPE", "%NAttempt to restore %s heap variable as %s: %s"},  // -440
    {"KWO_M_RESERVED_441", ""},  // -441
    {"KWO_M_RESERVED_442", ""},  // -442
    {"KWO_M_RESERVED_443", ""},  // -443
    {"KWO_M_RESERVED_444", ""},  // -444
    {"KWO_M_SR_BUFFER_KW_OBSOLETE", "%NThe BUFFER keyword is obsolete and has no effect."},  // -445
    {"KWO_M_STRPUT_BADDST", "Destination argument must be a named variable."},  // -446
    {"KWO_M_HISTO_BADBIN", "%NIllegal binsize or max/min."},  // -447
    {"KWO_M_SMOOTH_BADWIDTH", "%NWidth must be nonnegative and smaller than array dimensions: %s"},  // -448
    {"KWO_M_INCOMPAT_DIM", "%NIncompatible dimensions for %s."},  // -449
    {"KWO_M_SETPLOT_NO_DEV", "Graphics device not available: %s."},  // -450
    {"KWO_M_CNTWAITNEG", "%NArgument must be non-negative: %s."},  // -451
    {"KWO_M_KBNOTTTY", "%NStandard input is not a terminal."},  // -452
    {"KWO_M_EXECUTE_BADFRAME", "EXECUTE: Did not terminate at original calling level."},  // -453
    {"KWO_M_EXECUTE_NODELVAR", "%NVariables cannot be deleted inside EXECUTE."},  // -454
    {"KWO_M_MEDIAN_WIDBAD", "%NWidth must be > 1, and < dimensions: %s."},  // -455
    {"KWO_M_ARRAY_MUSTBESQ", "%NInput must be a square matrix: %s."},  // -456
    {"KWO_M_POLY2D_COEFFSIZE", "%NCoefficient arrays must have (degree+1)^%d elements"},  // -457
    {"KWO_M_POLYFILL_BADXY", "%NX and Y vectors not same size"},  // -458
    {"KWO_M_POLYFILL_BADN", "%NNot enough valid and unique points specified."},  // -459
    {"KWO_M_SETKEY_BADKEY", "%NInvalid key name."},  // -460
    {"KWO_M_ARRAY_BADTYPE", "%NInvalid type specified for result."},  // -461
    {"KWO_M_CNTSRF_INCOMPAT", "%NX, Y, or Z array dimensions are incompatible"},  // -462
    {"KWO_M_CNTCNGDIR", "%NUnable to change current directory to %s."},  // -463
    {"KWO_M_CALL_U_NOKEYWORD", "First parameter to CALL_PROCEDURE, CALL_FUNCTION, or CALL_METHOD must be the name."},  // -464
    {"KWO_M_CALLRTN_CNTCALLMETHOD", "%s: Use CALL_METHOD to call object methods: %s"},  // -465
    {"KWO_M_POLYFILLV_N", "%NNo points in polygon"},  // -466
    {"KWO_M_INTERP_BADPARM", "%NNumber of parameters must agree with dimensions of argument."},  // -467
    {"KWO_M_INTERP_COORDARRLEN", "%NCoordinate arrays must have same length if Grid not set."},  // -468
    {"KWO_M_POINTS_COLINEAR", "%NPoints are co-linear, no solution."},  // -469
    {"KWO_M_TRIANG_COLINEAR", "%NAll points co-linear."},  // -470
    {"KWO_M_MORPH_BADDIM", "%NStructure's dimensions are incompatible with image's."},  // -471
    {"KWO_M_MORPH_BADPT", "%NPRESERVE_TYPE valid only with BYTE, UINT, and ULONG."},  // -472
    {"KWO_M_MORPH_SAME", "%NStructure's dimensions are incompatible with values."},  // -473
    {"KWO_M_CONTOUR_SPLFEATSUPERCEED", "%NSpline feature superseeded by MIN_CURVE_SURF library function."},  // -474
    {"KWO_M_REPINPL_A3RANGE", "%ND1 (3rd) argument is out of range: %s."},  // -475
    {"KWO_M_REPINPL_A4DIM", "%NLoc1 (4th) argument must have the same number of elements as the dimensions of the X (1st) argument: %s."},  // -476
    {"KWO_M_REPINPL_A4RANGE", "%NLoc1 (4th) argument is out of range: %s."},  // -477
    {"KWO_M_REPINPL_A5RANGE", "%ND2 (5th) argument must be in range (0 < D2 <= num_dims(X)): %s."},  // -478
    {"KWO_M_REPINPL_A6TOOMANYELTS", "%NToo many elements in Range (6th) argument: %s."},  // -479
    {"KWO_M_GRG2_BADBND", "%NThe Xbnd (2nd) and Gbnd (3rd) arguments must have twice the number of data elements as the X (1st) argument."},  // -480
    {"KWO_M_ODE_ERROR", "%N%s"},  // -481
    {"KWO_M_INTERP_NO_CUBIC_3D", "%N Cubic interpolation not supported with 3D.  Using linear."},  // -482
    {"KWO_M_CBTOUSRRTN_RSLTNELTS", "%NThe result from the %s callback function contains %d data elements. %d were expected."},  // -483
    {"KWO_M_STRING_REGEXERR", "Error processing regular expression: %s\n%s"},  // -484
    {"KWO_M_RESTOOMANYDIMS", "%NResult has too many dimensions."},  // -485
    {"KWO_M_STRMID_BADSTRIDE", "Starting offset and Length arguments have incompatible first dimension."},  // -486
    {"KWO_M_STRSPLIT_ESCPATCONF", "The ESCAPE keyword cannot contain characters found in the Pattern argument."},  // -487
    {"KWO_M_FIX_STRNOOFFSET", "%NThe Offset and Dimension arguments are not allowed when converting to string type."},  // -488
    {"KWO_M_ICBADAUXDIM", "%NAUXDATA_IN dimensions incompatible with input data."},  // -489
    {"KWO_M_ICAUXINOUT", "%NAUXDATA_IN and AUXDATA_OUT must be used together."},  // -490
    {"KWO_M_HELP_KWODEKEYS", "Keyboard key definitions are not available."},  // -491
    {"KWO_M_HOUGHRADON_BACKMISS", "%NRHO and THETA must be specified for backprojection."},  // -492
    {"KWO_M_HOUGHRADON_INCOMPAT", "%NARRAY, RHO, or THETA dimensions are incompatible."},  // -493
    {"KWO_M_SORT_REQ64", "%N32-bit sort not possible on this number of elements: %s."},  // -494
    {"KWO_M_LABEL_REGION_OVERFLOW", "%NResult has more regions than can fit in UINT.  Use the ULONG flag."},  // -495
    {"KWO_M_RANDOM_BADSEED", "%NSeed argument is corrupt."},  // -496
    {"KWO_M_BADCONVERGE", "%NAlgorithm failed to converge."},  // -497
    {"KWO_M_CNTSHOWSPLSH", "Unable to show the splash screen."},  // -498
    {"KWO_M_ARGS_NONNEG", "%NArguments must be greater than or equal to zero."},  // -499
    {"KWO_M_ARG2_NONNEG", "%NSecond argument must be greater than or equal to zero."},  // -500
    {"KWO_M_GCTP_BADPROJ", "%NGCTP projection index %d out of range."},  // -501
    {"KWO_M_GCTP_BADINIT", "%NGCTP projection index %d not initialized."},  // -502
    {"KWO_M_GCTP_ERROR", "GCTP Library: %s: %s."},  // -503
    {"KWO_M_SPHERTRIANGFAIL", "%NSpherical triangulation failed."},  // -504
    {"KWO_M_DLGPICK_FILTERDIM", "Filter must be a one dimensional or [N,2] string array."},  // -505
    {"KWO_M_TOTAL_DIMARG", "%NFor input argument %s, %s must be %s%d."},  // -506
    {"KWO_M_POLYFILLV_OVERFLOW", "%NResult requires more elements than can be addressed in memory."},  // -507
    {"KWO_M_KWONOTIFY_BADID", "Notification identifier must be a string."},  // -508
    {"KWO_M_KWONOTIFY_UNSUPPORTED_DATATYPE", "Unsupported data type for notification parameter %d."},  // -509
    {"KWO_M_HASHVAR_BADARRAYDIMS", "%NHash keys and values must have matching dimensions."},  // -510
    {"KWO_M_GRID_NOCMPSMOOTH", "%NSmooth gridding doesn't work for complex type."},  // -511
    {"KWO_M_GRID_BADTRIDIM", "%NArray of triangles incorrectly dimensioned."},  // -512
    {"KWO_M_GRID_COORDBNDS", "%NInconsistent coordinate bounds."},  // -513
    {"KWO_M_GRID_SPMUSTBEPOS", "%NGrid spacing must be positive."},  // -514
    {"KWO_M_GRID3_RANGEERR", "%Nn, nq, nw, or nr are out of range."},  // -515
    {"KWO_M_GRID3_DUPNODES", "%Nduplicate nodes encountered."},  // -516
    {"KWO_M_GRID3_BADMATRIX", "%NIll-conditioned matrix or all nodes co-planar."},  // -517
    {"KWO_M_XDR_MEMERR", "%NError translating in memory data to/from XDR format: %s"},  // -518
    {"KWO_M_XDR_CNTRANDW", "%NXDR files cannot be open for both input and output simultaneously.%Fs"},  // -519
    {"KWO_M_XDR_CNTOPN", "%NUnable to open and XDR stream for file.%Fs"},  // -520
    {"KWO_M_XDR_BADPOINT", "%NUnable to position XDR stream. Position: %Fd,%Fs"},  // -521
    {"KWO_M_XDR_IOFAIL", "%NFailed XDR Input/Output operation.%Fs."},  // -522
    {"KWO_M_WINDOW_BADNUM", "%NWindow number %d out of range or no more windows"},  // -523
    {"KWO_M_NOGRAPHICS", "No graphics device defined."},  // -524
    {"KWO_M_NOROUTINE", "Routine is not defined for current graphics device."},  // -525
    {"KWO_M_WINDOW_CLOSED", "%NWindow is closed and unavailable."},  // -526
    {"KWO_M_GRAPHICS_NOINIT", "%NError initializing graphics device %s."},  // -527
    {"KWO_M_ILLGL_FONT", "%NIllegal font."},  // -528
    {"KWO_M_HERSH_ERR", "%NError using Hershey characters: %s."},  // -529
    {"KWO_M_PLOT_TRUNC", "%NPlot data truncated."},  // -530
    {"KWO_M_PLOT_INFINITE", "%NWarning: Infinite plot range."},  // -531
    {"KWO_M_PLOT_PSYMBAD", "%NPSYM (plotting symbol) out of range"},  // -532
    {"KWO_M_PLOTS_BADDIM", "%NWhen only 1 param, dims must be (2,n) or (3,n)"},  // -533
    {"KWO_M_TV_CNTREAD", "Unable to read from current device: %s."},  // -534
    {"KWO_M_POLYSHADE_ERR", "%N%s."},  // -535
    {"KWO_M_PLOT_NOUSERSYM", "%NNo user symbol defined."},  // -536
    {"KWO_M_PLOT_XYARRDIM", "%N(X,Y) array must be (2,N)."},  // -537
    {"KWO_M_PLOT_SAMENUMPNTS", "%NX & Y arrays must have same number of points."},  // -538
    {"KWO_M_PLOT_NUMPNTS", "%NNumber of points must be between 2 and MAX."},  // -539
    {"KWO_M_SHADE_BADSHADES", "%NShade array too short."},  // -540
    {"KWO_M_SHADE_COUNT", "%N%d Polygons, %d Vertices"},  // -541
    {"KWO_M_CONTOUR_BADORDER", "%NContour levels must be in increasing order."},  // -542
    {"KWO_M_CNTLDFONT", "%NRequested font does not exist: %s."},  // -543
    {"KWO_M_WINDOW_BAD", "Window does not exist: %d."},  // -544
    {"KWO_M_WINDOW_NOPIXMAP", "%NOperation invalid on pixmap window: %d."},  // -545
    {"KWO_M_GRAPHICS_NOOP", "%N%s not supported for %s device."},  // -546
    {"KWO_M_NO_DATA_COORDS", "Data coordinate system not established."},  // -547
    {"KWO_M_BAD_PERSPECTIVE", "%NIllegal 3D transformation."},  // -548
    {"KWO_M_NO_WORDS", "Device can not transfer 16 bit pixels."},  // -549
    {"KWO_M_WINDOW_CNTICONIFY", "%NUnable to iconify the window."},  // -550
    {"KWO_M_GRAPHICS_CNTMKWINORPIX", "%NUnable to create new window or pixmap."},  // -551
    {"KWO_M_GRAPHICS_CNTMKPIXMAP", "%NUnable to create pixmap."},  // -552
    {"KWO_M_GRAPHICS_CNTMKWINDOW", "%NUnable to create window."},  // -553
    {"KWO_M_Z_NOTACTIVE", "%NThe Z buffer device is not active."},  // -554
    {"KWO_M_Z_BYTES", "%NZ buffer data must be bytes."},  // -555
    {"KWO_M_Z_WORDS", "%NZ buffer depth data must be 16-bit integers."},  // -556
    {"KWO_M_COLORMODEL_MISMATCH", "%NColor model does not match the device."},  // -557
    {"KWO_M_INVALCOLOR", "%NInvalid internal color."},  // -558
    {"KWO_M_NOTCLASS", "%NArgument %s should be of class type %s"},  // -559
    {"KWO_M_CLR_OUTOFRANGE", "%NGiven color index out of palette range."},  // -560
    {"KWO_M_AXIS_ZERORANGE", "%NData range for axis has zero length."},  // -561
    {"KWO_M_NO_FONTMETRICS", "%NError loading font metrics for font %s."},  // -562
    {"KWO_M_BAD_FONTFORMAT", "%NUnsupported %s format for %s fonts."},  // -563
    {"KWO_M_BAD_FONTSTATUS", "%NA valid %s font has not been successfully loaded."},  // -564
    {"KWO_M_GR1_DEF_DISPLAY", "%NUnable to use the default display."},  // -565
    {"KWO_M_GMTRX_STACKOVRFLOW", "%NToo many matrices pushed on stack."},  // -566
    {"KWO_M_GMTRX_STACKUNDFLOW", "%NMatrix stack has only a single entry; unable to pop."},  // -567
    {"KWO_M_GMTRX_LRFRUSTEQ", "%NThe left and right frustum values must not be equal."},  // -568
    {"KWO_M_GMTRX_TBFRUSTEQ", "%NThe top and bottom frustum values must not be equal."},  // -569
    {"KWO_M_GMTRX_NFFRUSTEQ", "%NThe near and far frustum values must not be equal."},  // -570
    {"KWO_M_GMTRX_LRVWVOLEQ", "%NThe left and right view volume values must not be equal."},  // -571
    {"KWO_M_GMTRX_TPVWVOLEQ", "%NThe top and bottom view volume values must not be equal."},  // -572
    {"KWO_M_GMTRX_NFVWVOLEQ", "%NThe near and far view volume values must not be equal or too near each other relative to the eyepoint."},  // -573
    {"KWO_M_BADWINDOWSIZE", "Bad window size. X and Y size must be greater than 0"},  // -574
    {"KWO_M_BAD_FONTMODIFIER", "%NIgnoring unsupported font modifier: %s."},  // -575
    {"KWO_M_GR1_AXISLOGTIME", "%NLOG setting ignored for Date/Time TICKUNITS."},  // -576
    {"KWO_M_AXIS_BADTICKUNIT", "Unable to accommodate requested TICKUNITS for given data range"},  // -577
    {"KWO_M_PS_NOSUCHFONT", "Requested PostScript font does not exist. Using %s."},  // -578
    {"KWO_M_PS_TOOMANYVERT", "Number of Polygon vertices exceeds limit for some PostScript printers."},  // -579
    {"KWO_M_PS_BADPROLOG", "PostScript Prolog file version mismatch."},  // -580
    {"KWO_M_PS_NOSUCHAFM", "Unable to find PostScript font metric file: %s."},  // -581
    {"KWO_M_PS_BADFONTIDX", "Font index out of allowed range (3 <= index <= 20)."},  // -582
    {"KWO_M_BADHERSHCH", "Invalid graphtext command: ...%s"},  // -583
    {"KWO_M_PS_TOOMANYSAV", "Too many saves in PostScript text: %s"},  // -584
    {"KWO_M_PS_RWITHOUTS", "Restore command has no matching previous save: ...%s"},  // -585
    {"KWO_M_PS_PRENEEDSENCAP", "PostScript preview incompatible without encapsulated mode."},  // -586
    {"KWO_M_PS_PRENOMULTPAG", "PostScript preview incompatible with multiple pages."},  // -587
    {"KWO_M_PDF_GENERIC", "Error in PDF creation: %s"},  // -588
    {"KWO_M_PDF_NEWFAIL", "Error initializing PDF document."},  // -589
    {"KWO_M_PDF_CANTEMBED", "Font doesn't allow embedding in PDF: %s"},  // -590
    {"KWO_M_PDF_NOPAGES", "PDF document contains no pages."},  // -591
    {"KWO_M_TEK_GINBAD", "%NInvalid graphics input from terminal."},  // -592
    {"KWO_M_TEK_NOTTY", "%NGraphics terminal requires a terminal for input."},  // -593
    {"KWO_M_TEK_NO4100", "%NOperation requires a 4100 series terminal."},  // -594
    {"KWO_M_TEK_NUMCOLORS", "%NInvalid number of terminal colors."},  // -595
    {"KWO_M_X_CNTOPNDISP", "%NUnable to open display."},  // -596
    {"KWO_M_X_CNTOPENGR1DISP", "%NUnable to open the graphics display."},  // -597
    {"KWO_M_X_CONNFAIL", "%NConnection to the display server failed."},  // -598
    {"KWO_M_X_CNTALLOCCOL", "%NUnable to allocate colors."},  // -599
    {"KWO_M_X_MENUTOOBIG", "%NMenu too large."},  // -600
    {"KWO_M_X_PROTOERR", "%NDisplay server protocol error."},  // -601
    {"KWO_M_X_RSRCERR", "%NDisplay server resource error."},  // -602
    {"KWO_M_X_DNTSUPVISUAL", "%NThe display does not support the requested visual."},  // -603
    {"KWO_M_X_BADRESOURCE", "%NInvalid display resource."},  // -604
    {"KWO_M_X_BACKINGFAIL", "%NUnable to provide backing store."},  // -605
    {"KWO_M_X_INITFAILURE", "%NDisplay initialisation failed."},  // -606
    {"KWO_M_X_DISPADDFAIL", "%NUnable to add display."},  // -607
    {"KWO_M_X_BADSCREENNUM", "%NInvalid screen number."},  // -608
    {"KWO_M_X_GR2_BADCTX", "%NInvalid rendering context."},  // -609
    {"KWO_M_X_GR2_BADRETAIN", "%NInvalid RETAIN value for this display."},  // -610
    {"KWO_M_X_CNTLOADCOLORS", "%NUnable to load colors."},  // -611
    {"KWO_M_X_DRAWTOOBIG", "%NDrawing area too large."},  // -612
    {"KWO_M_X_SYNCMODE", "%NDisplay synchronous mode changed."},  // -613
    {"KWO_M_CGM_NOCOLORMAP", "Warning - No colormap has been loaded into CGM driver."},  // -614
    {"KWO_M_CGM_CNTCNGOFILENCOD", "Encoding type cannot be changed on open CGM file."},  // -615
    {"KWO_M_MSWIN_ERR", "%NMicrosoft Windows Error: %s."},  // -616
    {"KWO_M_WIN_NOWRITEMASK", "%NWrite-masking unavailable for this operation."},  // -617
    {"KWO_M_WIN_DRAWTOOBIG", "%NWidth and Height must be less than 32000."},  // -618
    {"KWO_M_WIN_TVERR", "%NAn error has occurred.  Unable to complete command."},  // -619
    {"KWO_M_WIN_CNTBYPASSTVECT", "%NBypassing translation vector not supported."},  // -620
    {"KWO_M_WIN_CNTDECOM", "%NNot a true color device, unable to set DECOMPOSED."},  // -621
    {"KWO_M_WIN_NOPRINTER", "%NNo printer currently connected."},  // -622
    {"KWO_M_WIN_CNTSETUPPRINTER", "%NUnable to setup printer."},  // -623
    {"KWO_M_WIN_NOPRINTPASSTH", "%NPASSTHROUGH function not supported by printer."},  // -624
    {"KWO_M_OBJ_BRIDGE_CNTADDMETHOD", "%NUnable to add method to %s bridge object: %s."},  // -625
    {"KWO_M_OBJ_BRIDGE_CNTCALLMETHOD", "%NUnable to call method %s."},  // -626
    {"KWO_M_OBJ_BRIDGE_CNTCALLARGERR", "%NUnable to call method %s. Error with parameter %d."},  // -627
    {"KWO_M_OBJ_BRIDGE_NOSUCHMETHOD", "%NNo such method for this object: %s."},  // -628
    {"KWO_M_OBJ_BRIDGE_DISPATCHERR", "%NError dispatching method."},  // -629
    {"KWO_M_OBJ_BRIDGE_KEYWORD", "%NKeyword parameters required."},  // -630
    {"KWO_M_OBJ_BRIDGE_PROPPARAMS", "%NOnly one keyword accepted when passing arguments."},  // -631
    {"KWO_M_OBJ_BRIDGE_CNTSAVE", "%NAttempt to save %s bridge object: %s."},  // -632
    {"KWO_M_OBJ_BRIDGE_CNTCALLPROPERTY", "%NUnable to access property %s."},  // -633
    {"KWO_M_OBJ_BRIDGE_BADPROPPARAM", "%NUnable to access proerty %s. Error with parameter %d."},  // -634
    {"KWO_M_OBJ_BRIDGE_INVALIDOBJECT", "%NRequested object doesn't exist."},  // -635
    {"KWO_M_OBJ_BRIDGE_PROCCALLASFUNC", "%NNo value to return. Method should be called as a procedure."},  // -636
    {"KWO_M_EZ_TYPERR", "%NArgument %s be of type %s: %s."},  // -637
    {"KWO_M_EZ_DIMERR", "%NArgument %s be %s: %s."},  // -638
    {"KWO_M_EZ_BADMATRIX", "%NArgument %s %s: %s"},  // -639
    {"KWO_M_EZ_MSG", "%N%s."},  // -640
    {"KWO_M_WIDGET_BADID", "%NInvalid widget identifier: %d."},  // -641
    {"KWO_M_WIDGET_NOVAL", "%NClass of specified widget has no value: %d"},  // -642
    {"KWO_M_WIDGET_BADOP", "%NInvalid operation for this widget."},  // -643
    {"KWO_M_WIDGET_BADPARENT", "Parent is of incorrect type."},  // -644
    {"KWO_M_WIDGET_SLIMAXMIN", "Slider maximum must be different from minimum."},  // -645
    {"KWO_M_WIDGET_VALOUTRNG", "VALUE keyword out of allowed range (min <= value <= max)."},  // -646
    {"KWO_M_WIDGET_BADBUTTYP", "%NValue must be string or byte."},  // -647
    {"KWO_M_WIDGET_CNTGETBUTVAL", "%NUnable to obtain non-string button value."},  // -648
    {"KWO_M_WIDGET_DRAWVIEW", "%NInvalid draw widget viewport."},  // -649
    {"KWO_M_WIDGET_NOEVENTBADID", "BAD_ID keyword requires explicit Widget_Id plain argument."},  // -650
    {"KWO_M_WIDGET_BADEVSTRUC", "Invalid event returned by user event routine: %s."},  // -651
    {"KWO_M_WIDGET_KWNEEDSID", "%NSpecified keyword requires ID argument."},  // -652
    {"KWO_M_WIDGET_MUSTBEREAL", "%NRequest not allowed on unrealized widget."},  // -653
    {"KWO_M_WIDGET_NOMOREIDS", "%NAll widget identifiers are in use."},  // -654
    {"KWO_M_WIDGET_NOOLHFILES", "No online help files found."},  // -655
    {"KWO_M_WIDGET_BADSENDEV", "Invalid SEND_EVENT value."},  // -656
    {"KWO_M_WIDGET_BADMBARPARENT", "Only top level bases allow a menubar."},  // -657
    {"KWO_M_WIDGET_MBARCONFLICT", "Top level bases cannot have both the APP_MBAR and MBAR keywords set."},  // -658
    {"KWO_M_WIDGET_BADSCROLLPARENT", "Modal windows do not allow a scrollbar."},  // -659
    {"KWO_M_WIDGET_BADTXTVAL", "%NInvalid text widget value."},  // -660
    {"KWO_M_WIDGET_BADRESNAME", "Unknown resource: %s."},  // -661
    {"KWO_M_WIDGET_CNTPICKFILE", "%NUnable to create PICKFILE dialog."},  // -662
    {"KWO_M_WIDGET_NOMENUGEO", "%NGeometry request not allowed for menubar or pulldown menus."},  // -663
    {"KWO_M_WIDGET_NOSETRCOFFSET", "%NRow/Column bases do not allow child offsets to be changed."},  // -664
    {"KWO_M_WIDGET_BADMODALITY", "Only top level bases allow modality keywords."},  // -665
    {"KWO_M_WIDGET_BADKILLREQUEST", "%NOnly top level bases allow the TLB_KILL_REQUEST_EVENT keyword."},  // -666
    {"KWO_M_WIDGET_INVALIDTYPFORKEYWORD", "%N%s keyword does not apply to specified widget type."},  // -667
    {"KWO_M_WIDGET_BADTBLDIMS", "%NValue has greater than 2 dimensions."},  // -668
    {"KWO_M_WIDGET_BADHDRLABEL", "%NTable header labels not a null string or a string array."},  // -669
    {"KWO_M_WIDGET_BADGRIDDIMS", "%NTable grid dimensions not numeric."},  // -670
    {"KWO_M_WIDGET_BADGRIDALIGN", "%NTable grid alignment not numeric."},  // -671
    {"KWO_M_WIDGET_NOSTRUCTARR", "%NMulti dimensional arrays of structures not allowed."},  // -672
    {"KWO_M_WIDGET_BADTBLSTRUCT", "%NStructures cannot include arrays or other structures."},  // -673
    {"KWO_M_WIDGET_NOTSTRUCT", "%NWidget event must be a structure."},  // -674
    {"KWO_M_WIDGET_BADGRIDFORMAT", "%NUnable to set format for table widget."},  // -675
    {"KWO_M_WIDGET_BADTBLDELETE", "%NUnable to delete rows and/or columns in table widget."},  // -676
    {"KWO_M_WIDGET_BADTBLINSERT", "%NUnable to insert rows and/or columns in table widget."},  // -677
    {"KWO_M_WIDGET_BADTBLVALUE", "%NScalar value NOT supported for table widget."},  // -678
    {"KWO_M_WIDGET_CONNECT", "%NUnable to connect to the widget toolkit."},  // -679
    {"KWO_M_WIDGET_LDRREQ", "%s top level bases must have a group leader specified."},  // -680
    {"KWO_M_WIDGET_LDRNOTALLOWED", "%NLeader widgets are not allowed here."},  // -681
    {"KWO_M_WIDGET_LDRISMODAL", "%NNon-modal top level bases cannot have a modal group leader."},  // -682
    {"KWO_M_WIDGET_LDRISFLOATING", "%NNon-floating, non-modal top level bases cannot have a floating group leader."},  // -683
    {"KWO_M_WIDGET_MODALMAPPED", "%NModal widget cannot be mapped/unmapped."},  // -684
    {"KWO_M_WIDGET_TBLOUTOFRANGE", "%NUSE_TABLE_SELECT value out of range."},  // -685
    {"KWO_M_WIDGET_CREATEFAIL", "%NCreation of widget unsuccessful."},  // -686
    {"KWO_M_WIDGET_DLGPRINTJOB", "Unable to display dialog_printjob status window."},  // -687
    {"KWO_M_WIDGET_SETPROPERTY", "%NUnable to set widget properties."},  // -688
    {"KWO_M_WIDGET_TIMERFAIL", "Unable to set timer."},  // -689
    {"KWO_M_WIDGET_DLGPICK_MULTIDIR", "Selecting multiple directories is not supported."},  // -690
    {"KWO_M_WIDGET_MONOCOMP_BMP", "%NMonochrome bitmap required."},  // -691
    {"KWO_M_WIDGET_INVALID_BMP", "%NInvalid bitmap."},  // -692
    {"KWO_M_WIDGET_OPEN_BMP", "Can't open bitmap file: %s"},  // -693
    {"KWO_M_WIDGET_CNTPICKFILE_BUFSIZ", "%NDialog failure - Internal buffer of %Md bytes exceeded."},  // -694
    {"KWO_M_WIDGET_TAB_TITLE_FAIL", "Setting of the tab title failed."},  // -695
    {"KWO_M_WIDGET_TREE_NOT_FOLDER", "Parent tree widget is not a folder."},  // -696
    {"KWO_M_WIDGET_TREE_BAD_BITMAP", "%NInvalid bitmap array. Bitmap array must have dimensions of [M,N,3] or [M,N,4]."},  // -697
    {"KWO_M_WIDGET_TREE_BAD_CHILD", "The tree node is not a child of the given tree widget."},  // -698
    {"KWO_M_WIDGET_PSNOVALUE", "%NUnable to retrieve value for property %s."},  // -699
    {"KWO_M_WIDGET_PSNOID", "%NUnable to retrieve the property's identifier."},  // -700
    {"KWO_M_WIDGET_PSNOATTRIB", "%NUnable to retrieve the %s attribute of %s."},  // -701
    {"KWO_M_WIDGET_PSCONVERT", "%NUnable to convert value to type %s: Property %s."},  // -702
    {"KWO_M_WIDGET_PSBADENUMINDEX", "%NUnable to access item %d in range[0,%d] of the enumerated list %s."},  // -703
    {"KWO_M_WIDGET_PSNOENUMCOUNT", "%NUnable to retrieve the number of items in the enumerated list %s."},  // -704
    {"KWO_M_WIDGET_PSNOFIND", "%NUnable to find property: '%s'."},  // -705
    {"KWO_M_WIDGET_PSNOREALIZECELL", "%NProperty sheet cell cannot be realized."},  // -706
    {"KWO_M_WIDGET_EXCLUSIVE_BASE", "Exclusive base must have exactly one set button."},  // -707
    {"KWO_M_WIDGET_TOOLTIP_NOMENU", "%NTooltips are not available for menu items."},  // -708
    {"KWO_M_WIDGET_PSNOCOMPS", "%NNo components associated with property sheet."},  // -709
    {"KWO_M_WIDGET_PSNOSPECIFY", "%NComponent must be specified."},  // -710
    {"KWO_M_WIDGET_PSINTERNAL", "%NInternal property sheet error: %s"},  // -711
    {"KWO_M_WIDGET_PSNOTSAME", "%NProperty sheet components are not the same."},  // -712
    {"KWO_M_WIDGET_PSNOTCOMPATIBLE", "%NProperty sheet components are not compatible."},  // -713
    {"KWO_M_WIDGET_PSNUMCOLUMNS", "Property sheet can support up to %d objects."},  // -714
    {"KWO_M_WIDGET_BADACCEL", "Incorrectly formed ACCELERATOR keyword value."},  // -715
    {"KWO_M_WIDGET_NOMENUACCEL", "Parents of submenus cannot use the ACCELERATOR keyword."},  // -716
    {"KWO_M_WIDGET_BADACCELMOD", "This accelerator requires at least one modifier key."},  // -717
    {"KWO_M_WIDGET_BADGRIDCOLOR", "%NTable grid color not numeric."},  // -718
    {"KWO_M_WIDGET_BADGRIDATTRDIMS", "%NTable grid %s attribute has the wrong dimensions."},  // -719
    {"KWO_M_WIDGET_BADKEYWORDTYPE", "%NThe %s keyword must be%s of type %s."},  // -720
    {"KWO_M_WIDGET_NOCONTEXTACCEL", "Context menu items cannot use the ACCELERATOR keyword."},  // -721
    {"KWO_M_WIDGET_NOMENUBARIMAGE", "Menu bars items cannot be images."},  // -722
    {"KWO_M_WIDGET_TLB_ICONONLY", "Only top level bases can have icons."},  // -723
    {"KWO_M_WIDGET_TLB_BADICONVALUE", "%NInvalid top-level base icon value."},  // -724
    {"KWO_M_WIDGET_TLB_BADICONFILE", "Warning: could not create icon from file: %s"},  // -725
    {"KWO_M_WIDGET_NODISPLAY", "%NWidgets require a display."},  // -726
    {"KWO_M_WIDGET_BADTHEMEPARENT", "%NInvalid parent for a themed widget."},  // -727
    {"KWO_M_WIDGET_SCREENSHOT_NOPE", "%NScreenshot not permitted on this widget type."},  // -728
    {"KWO_M_WIDGET_SCREENSHOT_FAIL", "Screenshot failed."},  // -729
    {"KWO_M_SHM_NOSUCHSEG", "%NShared Memory Segment not found: %s"},  // -730
    {"KWO_M_SHM_REDEFSEG", "%NShared memory segment is already defined."},  // -731
    {"KWO_M_SHM_BADSTRUCT", "%NInvalid structure for a shared memory segment."},  // -732
    {"KWO_M_SHM_CNTCREATE", "%NUnable to create shared memory segment."},  // -733
    {"KWO_M_SHM_SEGBADLEN", "%NShared memory segment has an invalid length."},  // -734
    {"KWO_M_SHM_CNTMAP", "%NUnable to map shared memory segment."},  // -735
    {"KWO_M_SHM_CNTUNMAP", "%NUnable to unmap shared memory segment."},  // -736
    {"KWO_M_SHM_CNTDESTROY", "%NUnable to destroy shared memory segment."},  // -737
    {"KWO_M_SHM_UNMAPPENDING", "%NShared memory segment is waiting to be unmapped."},  // -738
    {"KWO_M_SHM_VARTOOLONG", "%NVariable is too long for the shared memory segment."},  // -739
    {"KWO_M_SHM_BADPOSIXSEGNAM", "%NInvalid shared memory segment name."},  // -740
    {"KWO_M_SHM_VARRELEASE", "Variable released shared memory segment: %s"},  // -741
    {"KWO_M_SHM_BADSEGTYPE", "Unable to use shared memory segment type on this platform: %s"},  // -742
    {"KWO_M_SHM_NOOSHANDLE", "%NShared memory segment has no operating system handle."},  // -743
    {"KWO_M_SHM_SEGTOOSHORT", "%NShared memory segment is too short."},  // -744
    {"KWO_M_SHM_BADWINSEGNAM", "%NInvalid shared memory segment name."},  // -745
    {"KWO_M_SHM_CNTGETPAGESIZE", "%NUnable to get the system page size."},  // -746
    {"KWO_M_SHM_NEGOFFSET", "%NShared memory offset must not be negative."},  // -747
    {"KWO_M_SHM_BADOFFSETALIGN", "%NShared memory offset is not properly aligned."},  // -748
    {"KWO_M_SHM_CNTSTATSEG", "%NUnable to get the status of shared memory segment."},  // -749
    {"KWO_M_SHM_NOPOSIX", "%NShared memory segments are not available."},  // -750
    {"KWO_M_NR_SPLINTELTS", "%NArguments XA, YA, and Y2A must have the same number of elements."},  // -751
    {"KWO_M_NR_WTNCOEF", "%NAllowed number of coefficients is 4, 12, or 20: %d."},  // -752
    {"KWO_M_NR_RK4VECELTS", "%NArguments Y and DYDX must have the same number of elements."},  // -753
    {"KWO_M_NR_BADSPRM", "%NArgument is not a valid sparse matrix: %s"},  // -754
    {"KWO_M_NR_BADSPRLEN", "%NSparse matrices not of same length: %s"},  // -755
    {"KWO_M_NR_WRONGNUM", "%NIncorrect number of elements: %s"},  // -756
    {"KWO_M_NR_SPARSEDUP", "%NDuplicate subscript encountered in Columns and Rows arrays at element: %d"},  // -757
    {"KWO_M_HEAPVAR_NOMOREIDS", "All possible heap variables are in use."},  // -758
    {"KWO_M_REQHEAPVAR", "%NObject or pointer type required in this context: %s."},  // -759
    {"KWO_M_CNTCONVTOPTR", "Unable to convert variable to type pointer."},  // -760
    {"KWO_M_CNTCONVFROMPTR", "Unable to convert variable from type pointer."},  // -761
    {"KWO_M_CNTCONVTOOBJREF", "Unable to convert variable to type object reference."},  // -762
    {"KWO_M_CNTCONVFROMOBJREF", "Unable to convert variable from type object reference."},  // -763
    {"KWO_M_ILLGL_PTR_OP", "Operation illegal with pointer types."},  // -764
    {"KWO_M_ILLGL_OBJREF_OP", "Operation illegal with object reference types."},  // -765
    {"KWO_M_REQPTR", "%NPointer type required in this context: %s."},  // -766
    {"KWO_M_REQOBJREF", "%NObject reference type required in this context: %s."},  // -767
    {"KWO_M_PTR_BAD", "%NInvalid pointer: %s."},  // -768
    {"KWO_M_OBJREF_BAD", "%NInvalid object reference: %s."},  // -769
    {"KWO_M_PTR_NULL", "%NUnable to dereference NULL pointer: %s."},  // -770
    {"KWO_M_PTR_CNTMKINDEXARR", "%NIndex initialization of pointer array is invalid."},  // -771
    {"KWO_M_OBJREF_CNTMKINDEXARR", "%NIndex initialization of object reference array is invalid."},  // -772
    {"KWO_M_OBJ_BADCLASS", "Undefined object class: %s."},  // -773
    {"KWO_M_OBJ_MUSTBENAMED", "Object class must be named."},  // -774
    {"KWO_M_OBJ_NULLMETHOD", "%NUnable to invoke method on NULL object reference: %s."},  // -775
    {"KWO_M_OBJ_NOTSUPERCLASS", "%s is not a superclass of object class %s."},  // -776
    {"KWO_M_UPRO_UNDEFMETHOD", "Attempt to call undefined method: '%s::%s'."},  // -777
    {"KWO_M_NOTSCLROBJREFORSTR", "%N: Argument must be an object reference or string: %s"},  // -778
    {"KWO_M_OBJREF_NOTSCALAR", "%NObject reference must be scalar in this context: %s"},  // -779
    {"KWO_M_OBJ_HIDEIDATA", "Object instance data is not visible outside class methods: %s"},  // -780
    {"KWO_M_OBJ_BADLCCALL", "%NLifecycle methods cannot be called in this context."},  // -781
    {"KWO_M_OBJ_METHODNOTALLOWED", "Object method is not allowed in this context."},  // -782
    {"KWO_M_OBJ_INITKILL", "%NAttempt to destroy an object within its INIT method: %s."},  // -783
    {"KWO_M_HEAPVAR_NEGREFCOUNT", "Negative reference count: %s, refcount=%d."},  // -784
    {"KWO_M_OBJ_OVLSUPERCLASSNODOTINDICES", "%NOverloaded superclass method cannot take subscripts."},  // -785
    {"KWO_M_OBJ_OVLILLEGALVALUE", "%NIllegal value returned by %s method for variable: %s."},  // -786
    {"KWO_M_OBJ_OVL_NOSTRUCTNEST", "%NNested structure references are not allowed with objects. Consider using parentheses."},  // -787
    {"KWO_M_STATIC_NOSUBSCRIPT", "%NSubscripts are not allowed with variable attributes."},  // -788
    {"KWO_M_OBJ_NONSTATIC", "%NAttempt to make a static call to a non-static method."},  // -789
    {"KWO_M_NUMCPU", "%NInvalid number of processors."},  // -790
    {"KWO_M_THR_TOOMANY", "%NWarning: Using more threads (%d) than the number of CPUs in the system (%d) will degrade performance."},  // -791
    {"KWO_M_THR_INTERR", "Internal threading error: %s (%s calling %s)."},  // -792
    {"KWO_M_THR_DISABLED", "%NThreading disabled due to previous errors."},  // -793
    {"KWO_M_TPOOL_TOOMANYTHR", "%NRequested number of threads must be (1 <= n <= !CPU.TPOOL_NTHREADS): %d."},  // -794
    {"KWO_M_THR_AIXSYSSCOPE", "%NUnable to set the thread scheduling scope."},  // -795
    {"KWO_M_GR2_BADROTAXIS", "%NRotation Axis must be a three element vector"},  // -796
    {"KWO_M_GR2_BADSHAREOBJTYP", "%NShared Data object is the incorrect class"},  // -797
    {"KWO_M_GR2_POINTERROR", "%NError building point array"},  // -798
    {"KWO_M_GR2_SURFZ2DIM", "%NDATAZ must be a 2 dimension array."},  // -799
    {"KWO_M_GR2_SURFDATAXYDIMS", "%N%s must be a 1 or 2 dimension array."},  // -800
    {"KWO_M_GR2_SURFDATALEN", "%N%s array size must match Z data size"},  // -801
    {"KWO_M_GR2_SURFNODATA", "%N%s not allowed with object containing no %s data"},  // -802
    {"KWO_M_GR2_PALETTERGBLEN", "%NRed, Green, and Blue vector lengths must match."},  // -803
    {"KWO_M_GR2_NORENDERER", "%NNo Graphic Renderer available"},  // -804
    {"KWO_M_GR2_CREBACKPIXFAIL", "%NUnable to create the backing pixmap."},  // -805
    {"KWO_M_GR2_X_NOBACKPIXSUPP", "%NBacking pixmaps are not supported by this display."},  // -806
    {"KWO_M_GR2_NOSUPPPIXMAP", "%NPixmaps are not supported by this renderer."},  // -807
    {"KWO_M_GR2_NOSHAREAVAIL", "%NNo SHARE_DATA available."},  // -808
    {"KWO_M_GR2_PARTNOCONN", "%N %s property cannot be set without %s being set."},  // -809
    {"KWO_M_GR2_PAT_BADARR", "%N%s must have %s elements."},  // -810
    {"KWO_M_GR2_VEC_COINC", "%N%s and %s vectors are coincident."},  // -811
    {"KWO_M_GR2_BADACQUIREPIX", "%NUnable to acquire the pixmap."},  // -812
    {"KWO_M_GR2_BADACQUIREWIN", "%NUnable to acquire the window."},  // -813
    {"KWO_M_GR2_BADACQUIRE", "%NUnable to acquire device context."},  // -814
    {"KWO_M_GR2_ADDLOOP", "%NObjects cannot appear twice in a graphics tree: %s"},  // -815
    {"KWO_M_GR2_ADDTWOPARENTS", "%NObjects can only have one parent at a time: %s"},  // -816
    {"KWO_M_GR2_BAD2DIMS", "%N%s must be a (%s, %s) dimensional array."},  // -817
    {"KWO_M_GR2_BADPOLYARRS", "%NError, numbers of vertices, normals, and texture coordinates do not match."},  // -818
    {"KWO_M_GR2_BADCONNECT", "%NError, invalid connectivity list detected (%s)."},  // -819
    {"KWO_M_GR2_IMAGEARRDIM", "%NOnly %s dimensional arrays allowed."},  // -820
    {"KWO_M_GR2_IMAGECHANNELS", "%NNumber of image channels cannot exceed 4.  Check INTERLEAVE keyword."},  // -821
    {"KWO_M_GR2_IMAGERENDERMETHOD", "%N%s not supported when RENDER_METHOD is 1."},  // -822
    {"KWO_M_GR2_IMAGECIDEST", "%N%s not supported when destination has COLOR_MODEL 1."},  // -823
    {"KWO_M_GR2_IMAGETILESTRUCT", "%NInvalid KWOIMAGETILE structure %s."},  // -824
    {"KWO_M_GR2_IMAGETILELEVEL", "%NImage level out of range (0,%d)."},  // -825
    {"KWO_M_GR2_IMAGETILEDATADIMS", "%NTile data dimensions do not match TileInfo struct."},  // -826
    {"KWO_M_GR2_IMAGETILEDEST", "%NInvalid destination object in KWOIMAGETILE struct."},  // -827
    {"KWO_M_GR2_IMAGETILELOC", "%NTile is not aligned on tile boundary."},  // -828
    {"KWO_M_GR2_IMAGETILEDIMS", "%NTile size is not a multiple of tile dimensions."},  // -829
    {"KWO_M_GR2_IMAGETILEPOS", "%NTile position outside image bounds."},  // -830
    {"KWO_M_GR2_IMAGETILESIZE", "%NTile size is out of bounds."},  // -831
    {"KWO_M_GR2_IMAGETILECIDEST", "%NTiling not supported in color index mode."},  // -832
    {"KWO_M_GR2_IMAGETILEFORMAT", "%NTile data does not match image format."},  // -833
    {"KWO_M_GR2_IMAGETILENODIMS", "%NTILED_IMAGE_DIMENSIONS needs to be set on a tiled image."},  // -834
    {"KWO_M_GR2_IMAGETILEVECMODE", "%NCannot draw tiled image in Vector mode."},  // -835
    {"KWO_M_GR2_IMAGETILERM", "%NTiling not supported when KWOgrImage RENDER_METHOD is 1"},  // -836
    {"KWO_M_GR2_IMAGETILEVRML", "%NTiling not supported on VRML device."},  // -837
    {"KWO_M_GR2_IMAGETILEBORDER", "%NMaximum border size is %d."},  // -838
    {"KWO_M_GR2_IMAGENOTTILED", "%NImage is not tiled."},  // -839
    {"KWO_M_GR2_IMAGENOMULTITILES", "%NMultiple tiles not permitted in call to %s."},  // -840
    {"KWO_M_GR2_IMAGEREADTILEKW", "%NImage is tiled, the TILE keyword must be set."},  // -841
    {"KWO_M_GR2_IMAGEDIMERR", "%NInvalid image dimensions."},  // -842
    {"KWO_M_GR2_IMAGEDATATYPEVRML", "%NKWOgrImage INTERNAL_DATA_TYPE 0 required for VRML"},  // -843
    {"KWO_M_GR2_TESS_NOPOLYS", "%NObject contains no %spolygons."},  // -844
    {"KWO_M_GR2_TESS_NOGLU", "%NUnable to allocate internal tessellator object."},  // -845
    {"KWO_M_GR2_AXIS_ARRORSC", "%N%s must be a scalar or an array."},  // -846
    {"KWO_M_GR2_VOL_MAXVOL", "%NThe maximum number of %s is %d."},  // -847
    {"KWO_M_GR2_VOL_BYTVOL", "%NVolume data must be bytes."},  // -848
    {"KWO_M_GR2_VOL_VOLWARN", "%NVolume data were converted."},  // -849
    {"KWO_M_GR2_VOL_BADVAL", "%N%s values must be %s."},  // -850
    {"KWO_M_GR2_VOL_NODATA", "%N%s contains no valid data."},  // -851
    {"KWO_M_GR2_VOL_NOZBUFF", "%N%s requires Zbuffering be enabled."},  // -852
    {"KWO_M_GR2_ZEROSCENE", "%NWidth and Height must be greater than zero."},  // -853
    {"KWO_M_CRSUNKNOWN", "%NUnknown cursor type specified: %s"},  // -854
    {"KWO_M_CONT_BADRANGE", "%NPosition value out of range"},  // -855
    {"KWO_M_CONT_EMPTY", "%NContainer is empty"},  // -856
    {"KWO_M_CONT_BADPOSOBJ", "%NNumber of position elements does not match the number of objects"},  // -857
    {"KWO_M_CONT_BADSRC", "%NSource position value is out of range"},  // -858
    {"KWO_M_CONT_BADDST", "%NDestination position value is out of range"},  // -859
    {"KWO_M_GR2_TESS_ERROR", "%NTessellate error: %s."},  // -860
    {"KWO_M_GR2_BADSRCDEST", "%NUnable to create device context: %s."},  // -861
    {"KWO_M_GR2_BADWINDIM", "%NWindow DIMENSION[%d] exceeds maximum.\nClamping to screen dimensions."},  // -862
    {"KWO_M_GR2_BADCTXT", "%NInvalid rendering context."},  // -863
    {"KWO_M_GR2_AXISLOGTIME", "%NLOG not allowed with Date/Time TICKUNITS.\nSetting LOG property to zero."},  // -864
    {"KWO_M_CLIP_BADPLANE", "%NA cutting plane requires an array of four values."},  // -865
    {"KWO_M_CLIP_BADAUXDATA", "%NSecondary data must have at least one element per vertex."},  // -866
    {"KWO_M_CLIP_BADAUXDIM", "%NSecondary data final dimension must match the number of vertices."},  // -867
    {"KWO_M_CLIP_REQKEYWORD", "%NThe %s keyword is required with the %s keyword."},  // -868
    {"KWO_M_CLIP_BADTETRA", "%NInvalid tetrahedron connectivity."},  // -869
    {"KWO_M_CLIP_BADSURF", "%NInvalid clipping surface."},  // -870
    {"KWO_M_CLIP_BADDIMS", "%NInput data must have 3 dimensions."},  // -871
    {"KWO_M_CLIP_BADVERTS", "%NInsufficient number of vertex values."},  // -872
    {"KWO_M_CLIP_BADCONN", "%NInvalid polygon connectivity."},  // -873
    {"KWO_M_CLIP_ISOEQUAL", "%NThe two isovalues cannot be equal."},  // -874
    {"KWO_M_PTBADGRIDDIMS", "%NData must be a 3 x X x Y x Z or 2 x X x Y array."},  // -875
    {"KWO_M_PTBADANISOTROPY", "%NAnisotropy values must be greater than zero."},  // -876
    {"KWO_M_PTBADSEEDDIMS", "%NInvalid seed array dimensions/length."},  // -877
    {"KWO_M_DECIM_BADPERCENT", "%NOnly one of PERCENT_VERTICES or PERCENT_POLYGONS may be specified."},  // -878
    {"KWO_M_DECIM_BADPERCENTVAL", "%NPERCENT values must be between 0.0 and 100.0."},  // -879
    {"KWO_M_DECIM_BADSMOOTHDIMS", "%NVertex array must be 3 by n."},  // -880
    {"KWO_M_SMOOTH_BADITERATIONS", "%NITERATIONS must be greater than zero."},  // -881
    {"KWO_M_SMOOTH_BADXYZSIZE", "%NX,Y and Z arrays must have have same number of points."},  // -882
    {"KWO_M_SMOOTH_BADVINDEX", "%NInvalid vertex index."},  // -883
    {"KWO_M_GR2_EXCEEDMAXCLIP", "%NTotal number of requested clipping planes exceeds supported limit (%d)."},  // -884
    {"KWO_M_GR2_INSUFFVERTS", "%NNeed at least %d vertices for object."},  // -885
    {"KWO_M_GR2_SURFBADXY", "%NBoth X and Y arguments must be provided if X is provided."},  // -886
    {"KWO_M_GR2_TESS_INT_IGN", "%NThe INTERIOR keyword is ignored.  The tessellator uses the odd-winding rule."},  // -887
    {"KWO_M_GR2_TESS_AUX_REQ", "%NThe AUXDATA keyword must be specified on all or none of the calls to AddPolygon."},  // -888
    {"KWO_M_GR2_BADHERITAGE", "%NUnable to retrieve %s from graphics hierarchy."},  // -889
    {"KWO_M_GR2_BADDESTDIM", "%N%s DIMENSION[%d] exceeds maximum.\nClamping to %d pixels."},  // -890
    {"KWO_M_GR2_PRT_NODFLT", "%NUnable to retrieve default printer information."},  // -891
    {"KWO_M_GR2_PRT_ENDPGERR", "%NError ending current page."},  // -892
    {"KWO_M_GR2_PRT_ENDDOCERR", "%NError ending the printed document."},  // -893
    {"KWO_M_GR2_PRT_CREERR", "%NUnable to create printer."},  // -894
    {"KWO_M_GR2_PRT_INSTERR", "%N%s not allowed on %s devices."},  // -895
    {"KWO_M_GR2_PRT_STRDOCERR", "%NError starting new document."},  // -896
    {"KWO_M_GR2_PRT_STRPGERR", "%NError starting new page."},  // -897
    {"KWO_M_GR2_PRT_BADRENDALLOC", "%NError Allocing Render Buffer."},  // -898
    {"KWO_M_GR2_OBJ_NOVIEW", "%NNo %s could be found for %s."},  // -899
    {"KWO_M_GR2_PRT_NOIMSUPP", "%NPrinter does not support image operations."},  // -900
    {"KWO_M_GR2_PRT_BADBAND", "%NError writing current band to printer."},  // -901
    {"KWO_M_GR2_PRT_BADQAULITY", "%NError setting print quality."},  // -902
    {"KWO_M_GR2_PRT_BADCOPIES", "%NError setting number of copies."},  // -903
    {"KWO_M_GR2_VIEW_BADZCLIP", "%NZCLIP near value must be greater than far value."},  // -904
    {"KWO_M_GR2_VIEW_BADEYEZCLIP", "%NWarning: EYE must be greater than the ZCLIP near value. EYE has been set to near+0.1."},  // -905
    {"KWO_M_GR2_TESS_BADDATA", "%NInvalid data%s cannot be used in the tessellator object."},  // -906
    {"KWO_M_GR2_BADACQUIRESIZE", "%NRendering context too large.  Maximum size %dx%d."},  // -907
    {"KWO_M_GR2_NORENDERERSUPP", "%NOperation is not supported by this renderer."},  // -908
    {"KWO_M_GR2_PALETTEBADTABLE", "%NColor table number %d is out of the valid range (0,%d)."},  // -909
    {"KWO_M_GR2_NULLGRAPHTREE", "%NThe GRAPHICS_TREE property must be set to an object reference if no argument is provided."},  // -910
    {"KWO_M_GR2_CONTCHANGEWARN", "%NWarning: adding or removing objects during a draw requires the tree be redrawn."},  // -911
    {"KWO_M_GR2_UNIMPLEMENTED", "%N%s is currently unimplemented."},  // -912
    {"KWO_M_GR2_PIXMAP_OBSOLETE", "%NObject graphics PIXMAPs are obsolete.  Use the KWOgrBuffer instead."},  // -913
    {"KWO_M_GR2_BADKEYWORDCLASS", "%NThe %s keyword is not allowed with this %s class."},  // -914
    {"KWO_M_GR2_BADALIASPATH", "%NThe list of aliases in PATH could not be followed."},  // -915
    {"KWO_M_GR2_CNTLOADSOFTDEV", "Unable to load the default GR2 software device"},  // -916
    {"KWO_M_GR2_CNTADDPROPWINOBJ", "%NUnable to add properties window object."},  // -917
    {"KWO_M_GR2_COMPALIASONLY", "%NThe ALIAS keyword is only allowed for KWOgrComponent class objects."},  // -918
    {"KWO_M_GR2_BADRESTORE", "%NThe object could not be successfully restored."},  // -919
    {"KWO_M_GR2_NORECURSE", "%N%s cannot be called recursively."},  // -920
    {"KWO_M_GR2_BADCURSORARR", "%NInvalid Cursor array size. Must contain 16 elements."},  // -921
    {"KWO_M_GR2_SHADERCOMPILEFAILURE", "%NShader Program Compilation/Linkage Error.  Log:\n%s"},  // -922
    {"KWO_M_GR2_CHAINCOMPILEFAILURE", "%NShader Program Compilation/Linkage Error at position %d in FilterChain.  Log:\n%s"},  // -923
    {"KWO_M_GR2_SHADERUNIFORMDIMS", "%NUniform variable dimensions must match shader program uniform declaration: %s\n"},  // -924
    {"KWO_M_GR2_SHADERFILTERBADRETURN", "%NFilter method returning incompatible data."},  // -925
    {"KWO_M_GR2_SHADERUNIFORMOBJ", "%N Object arguments must be of type KWOgrImage."},  // -926
    {"KWO_M_GR2_FILTERCHAINADD", "%N Only KWOgrShader objects may be added to KWOgrFilterChain."},  // -927
    {"KWO_M_GR2_READBACKNOFBO", "%N Unable to read filtered image data, graphics card does not support Framebuffer Object."},  // -928
    {"KWO_M_GR2_READBACKDEST", "%N Invalid destination object: %s"},  // -929
    {"KWO_M_GR2_NOMULTITEXTILE", "%N Cannot use tiled KWOgrImage as additional texture map."},  // -930
    {"KWO_M_GR2_SETINTERNALUNIFORM", "%N Cannot set internal uniform variable %s."},  // -931
    {"KWO_M_GR2_FILTERCHAINNOTIMAGE", "%N Cannot set KWOgrFilterChain on graphics object other than KWOgrImage."},  // -932
    {"KWO_M_GR1_PRT_OPENERR", "%NError opening printer."},  // -933
    {"KWO_M_GR1_PRT_PAGEORIEN", "%NError setting page orientation."},  // -934
    {"KWO_M_GR1_PRT_STRPAGEDOC", "%NError starting new page. Closing new document."},  // -935
    {"KWO_M_GR1_PRT_NOHDWRFONT", "%NNo hardware font set in printer."},  // -936
    {"KWO_M_GR1_PRT_ENDPAGEDOC", "%NError ending page. Closing new document."},  // -937
    {"KWO_M_GR1_PRT_SCALEFAC", "%NInvalid printer scale factor."},  // -938
    {"KWO_M_GR1_PRT_POLYERR", "%NDevice polygon draw failure."},  // -939
    {"KWO_M_GR1_PRT_PALFAIL", "%NError creating device colortable."},  // -940
    {"KWO_M_GR1_PRT_RESETFAIL", "%NError setting new printer attributes."},  // -941
    {"KWO_M_GR1_MF_OPENERR", "%NError opening metafile: %s"},  // -942
    {"KWO_M_GR1_MF_CLOSEERR", "%NError closing metafile: %s"},  // -943
    {"KWO_M_GR1_MF_NOHDWRFONT", "%NNo hardware font set in metafile."},  // -944
    {"KWO_M_GR1_MF_POLYERR", "%NDevice polygon draw failure."},  // -945
    {"KWO_M_GR1_MF_GRERROR", "%NError creating graphic resource."},  // -946
    {"KWO_M_GR1_MF_BADXSIZE", "%NInvalid XSIZE value. Values must be greater than 0."},  // -947
    {"KWO_M_GR1_MF_BADYSIZE", "%NInvalid YSIZE value. Values must be greater than 0."},  // -948
    {"KWO_M_IMGSTATS_ISLUTOUT", "%NData value outside LUT range."},  // -949
    {"KWO_M_IMGSTATS_ISLUTNONINT", "%NLUT used with non-integer data."},  // -950
    {"KWO_M_IMGSTATS_ISBADMASKDIMS", "%NMask dimensions incompatible with input data."},  // -951
    {"KWO_M_IMGSTATS_ISBADKERNELDIMS", "%NKernel has invalid dimensions."},  // -952
    {"KWO_M_IMGSTATS_ISEVENKERNELDIM", "%NKernel dimensions must be odd."},  // -953
    {"KWO_M_IMGSTATS_ISBADTYPE", "%NBad %s data type."},  // -954
    {"KWO_M_IMGSTATS_ISLABELWEIGHTS", "%NWEIGHTED and WEIGHT_SUM may not be used with LABELED."},  // -955
    {"KWO_M_ROI_NOTPARALLELPLANES", "%NPlanes must be parallel."},  // -956
    {"KWO_M_ROI_NOTPOLY", "%NROI type cannot be point or path."},  // -957
    {"KWO_M_ROI_SELFINT", "%NROIgroup cap cannot be self-intersecting."},  // -958
    {"KWO_M_ROI_INCOMPATTYPES", "%NROIgroup cannot contain ROIs of different types."},  // -959
    {"KWO_M_IT_NOPROPDESC", "%NUnable to register property descriptors: %s."},  // -960
    {"KWO_M_IT_BADOBSERVER", "%N%s does not support the proper interface to be a %s observer."},  // -961
    {"KWO_M_IT_BADEVENTTYPE", "%NInvalid KWOitWindow event structure. Discarding."},  // -962
    {"KWO_M_IT_PROPNOTREG", "%NProperty has not been registered: %s."},  // -963
    {"KWO_M_IT_PROPREQATTR", "%NAttribute %s is required for Property type %s."},  // -964
    {"KWO_M_IT_PROPTYPEMISS", "%NProperty Type argument or keyword must be specified."},  // -965
    {"KWO_M_IT_PROPBADTYPE", "%NProperty Type is out of range: %d"},  // -966
    {"KWO_M_IT_IDENTBADCHAR", "%NThe identifier property value cannot contain '/' characters."},  // -967
    {"KWO_M_IT_SELFPARENT", "%NObject cannot be the parent of itself: %s"},  // -968
    {"KWO_M_OLH_NOSUCHFILE", "%NHelp file not found: %s"},  // -969
    {"KWO_M_OLH_ASSIST_STARTING", "Starting the help viewer."},  // -970
    {"KWO_M_OLH_ASSIST_BADACK", "%NHelp viewer did not answer."},  // -971
    {"KWO_M_OLH_ECLIPSE_STARTING", "Starting the help system."},  // -972
    {"KWO_M_OLH_ECLIPSE_SHUTDOWN", "Shutting down the help system."},  // -973
    {"KWO_M_OLH_ASSIST_NOSUPPORT", "%NHelp viewer is not supported on this platform."},  // -974
    {"KWO_M_OLH_HELP_STARTING", "Starting online help."},  // -975
    {"KWO_M_PREF_UNKNOWN", "Unknown preference: %s."},  // -976
    {"KWO_M_PREF_OBSINDISTFILE", "Obsolete preference in distribution preference file: %s."},  // -977
    {"KWO_M_PREF_NOVALUE", "Preference requires non-empty value: %s."},  // -978
    {"KWO_M_PREF_BADVALUE", "Invalid preference value (%s) for type %s: %s."},  // -979
    {"KWO_M_PREF_BADRANGE", "Preference value (%s) is outside allowed range %s: %s."},  // -980
    {"KWO_M_PREF_FILESYNTAX", "Syntax error on line %d of preference file: %s."},  // -981
    {"KWO_M_PREF_EXTSRCONLY", "The value of this preference can only be set via an external source (environment variable or command line preference file): %s."},  // -982
    {"KWO_M_PREF_READONLY", "Preference is read-only and cannot be changed."},  // -983
    {"KWO_M_PREF_OBSMIGRATE", "%s was used by older versions of KWO to %s. It is present and has a value of %s. This version of KWO does not use that mechanism. KWO will now set the %s preference to %s as a migration aid. Set the KWO_PREF_OBSOLETE_MIGRATE preference to False if you wish to disable this type of preference migration in the future."},  // -984
    {"KWO_M_PREF_OBSWARN", "%s was used by older versions of KWO to %s, but is ignored by this version. It is present and has a value of %s which does not agree with the value of the %s preference (%s). Set the %s preference to %s if you wish to use this value. Set the KWO_PREF_OBSOLETE_WARN preference to False if you wish to disable these warning messages in the future."},  // -985
    {"KWO_M_FT_LIB", "%NFreeType library failure (FreeType error info: (%d) %s)."},  // -986
    {"KWO_M_FT_NEW_FACE", "%NUnable to load font (Font: %s) (FreeType error info: (%d) %s)."},  // -987
    {"KWO_M_FT_GLYPH", "%NUnable to access glyph (Glyph code: %d) (FreeType error info: (%d) %s)."},  // -988
    {"KWO_M_FT_SELECT_CHARMAP", "%NSelect Charmap failure (Encoding: 0x%08x) (FreeType error info: (%d) %s)."},  // -989
    {"KWO_M_FT_SET_CHAR_SIZE", "%NSet Char Size failure (FreeType error info: (%d) %s)."},  // -990
    {"KWO_M_VAR_ILLATTRIBUTE", "Illegal variable attribute: %s."},  // -991
    {"KWO_M_VAR_ATTRNOMODIFY", "Variable attributes cannot be modified."},  // -992
    {"KWO_M_SR_SKIPPED", "%NSkipped %s: %s."},  // -993
    {"KWO_M_COLLECTION_BAD_FILTER_RETURN_TYPE", "Filter predicate must return numeric value."},  // -994
    {"KWO_M_COLLECTION_BAD_FILTER_RETURN_SIZE", "Filter predicate returned an array, it must return scalar."},  // -995
    {"KWO_M_COLLECTION_BAD_HYDRATE_INPUT", "Invalid input, dehydratedForm must be a Hash."},  // -996
    {"KWO_M_COLLECTION_BAD_HYDRATE_INPUT_ELEMENTS", "Invalid input, dehydratedForm Hash must have only \"elements\" key."},  // -997
    {"KWO_M_COLLECTION_BAD_ISRANGE_SIZE", "%NWrong number of elements in isRange: %d."},  // -998
    {"KWO_M_COLLECTION_BAD_SUBSCRIPT", "Attempt to subscript %s element is out of range."},  // -999
    {"KWO_M_COLLECTION_BAD_SUBSCRIPT_ARRAYS", "All array subscripts must be the same size."},  // -1000
    {"KWO_M_COLLECTION_BAD_SUBSCRIPT_TYPE", "Attempt to subscript %s element with non-numeric value."},  // -1001
    {"KWO_M_COLLECTION_DEPRECATED_METHOD", "%NThis method was deprecated in KWO 8.8.1, please refactor your code to not call it."},  // -1002
    {"KWO_M_COLLECTION_ILLGL_RANGE", "Illegal subscript range."},  // -1003
    {"KWO_M_COLLECTION_INCOMPATIBLE_TYPE", "%s expression not allowed in this context: %s."},  // -1004
    {"KWO_M_LIST_ARGS_BOTH_LISTS", "%NArguments must both be LISTs."},  // -1005
    {"KWO_M_LIST_BAD_ARRAY_DIMS", "%NUnable to concatenate arrays: Element %d."},  // -1006
    {"KWO_M_LIST_BAD_ARRAY_SUBSCRIPTS", "%NAll array subscripts must be same size."},  // -1007
    {"KWO_M_LIST_BAD_DIMENSION", "%NIllegal keyword value for DIMENSION."},  // -1008
    {"KWO_M_LIST_BAD_HYDRATE_ELEMENTS", "Invalid input, ELEMENTS must be a List of Hashes."},  // -1009
    {"KWO_M_LIST_BAD_HYDRATE_ELEMENTS_KEYS", "Invalid input, Hashes in \"elements\" List must have only \"type\" and \"dehydratedForm\" keys."},  // -1010
    {"KWO_M_LIST_BAD_HYDRATE_TYPE_STRING", "Invalid input, Hashes in \"elements\" List must have \"type\" set to a valid KWO typename."},  // -1011
    {"KWO_M_LIST_BAD_HYDRATE_TYPE_TYPE", "Invalid input, Hashes in \"elements\" List must have a scalar string for \"type\" key."},  // -1012
    {"KWO_M_LIST_BAD_INDEX", "%NAttempt to subscript list with index %Md is out of range."},  // -1013
    {"KWO_M_LIST_BAD_NUM_VALUES", "%NIncorrect number of elements for Values."},  // -1014
    {"KWO_M_LIST_BAD_SORT_PREDICATE", "%NSort predicate must return a scalar value."},  // -1015
    {"KWO_M_LIST_BAD_SUBSCRIPT", "%NAttempt to subscript list with index %Md is out of range."},  // -1016
    {"KWO_M_LIST_BAD_TYPE", "%NInvalid TYPE value %d."},  // -1017
    {"KWO_M_LIST_BAD_TYPESTR", "%NInvalid TYPE value %s."},  // -1018
    {"KWO_M_LIST_CANT_CONVERT", "%NUnable to convert to type %s: Element %d."},  // -1019
    {"KWO_M_LIST_CANT_SORT", "%NUnable to sort elements of different dimensions or data types."},  // -1020
    {"KWO_M_LIST_FAILED_MISSING_CONVERT", "%NUnable to convert MISSING value to type %s."},  // -1021
    {"KWO_M_LIST_INCOMPATIBLE_DIMENSIONS", "%NUnable to concatenate elements because the dimensions do not agree."},  // -1022
    {"KWO_M_LIST_INCOMPATIBLE_MISSING_STRUCT", "%NMISSING has incompatible struct definition."},  // -1023
    {"KWO_M_LIST_INCOMPATIBLE_STRUCT", "%NIncompatible struct definition at index %d."},  // -1024
    {"KWO_M_LIST_IS_EMPTY", "%NList is empty."},  // -1025
    {"KWO_M_LIST_MISSING_INPUT", "%NMissing input variable."},  // -1026
    {"KWO_M_LIST_NO_DIMENSION_SUBLIST", "%NDIMENSION can not be used with nested list elements."},  // -1027
    {"KWO_M_LIST_NO_MULTIPLE_INDEX", "%NMultiple list elements cannot be indexed."},  // -1028
    {"KWO_M_LIST_NO_NULL_ARRAY", "%NUnable to create !NULL array."},  // -1029
    {"KWO_M_LIST_RESTORE_ERROR", "Problem rebuilding a restored LIST."},  // -1030
    {"KWO_M_LIST_SAVE_ERROR", "Problem saving LIST."},  // -1031
    {"KWO_M_LIST_TOO_MANY_DIMS", "%NUnable to concatenate a list of arrays with 8 dimensions."},  // -1032
    {"KWO_M_LIST_UNKNOWN_SORT_PREDICATE", "%NUnknown compare function: %s."},  // -1033
    {"KWO_M_LIST_VARIABLE_UNDEFINED", "%NVariable is undefined: %s."},  // -1034
    {"KWO_M_HASH_ARGS_BOTH_HASHES", "Operands must be of type HASH or STRUCT."},  // -1035
    {"KWO_M_HASH_BAD_KEY_TYPE", "Key must be a scalar string or number."},  // -1036
    {"KWO_M_HASH_BAD_KEY_NUMSTR", "Key does not exist: %s"},  // -1037
    {"KWO_M_HASH_BAD_KEY_STRING", "Key does not exist: \"%s\""},  // -1038
    {"KWO_M_HASH_IS_EMPTY", "%s is empty."},  // -1039
    {"KWO_M_HASH_KEY_VALUE_CARDINALITY", "Key and Value must have the same number of elements."},  // -1040
    {"KWO_M_HASH_NO_MULTIPLE_INDEX", "Multiple %s elements cannot be indexed."},  // -1041
    {"KWO_M_HASH_NO_RANGE", "Subscript range is not allowed for HASH."},  // -1042
    {"KWO_M_HASH_RESTORE_ERROR", "Problem rebuilding a restored HASH."},  // -1043
    {"KWO_M_HASH_SAVE_ERROR", "Problem saving %s."},  // -1044
    {"KWO_M_HASH_STRUCT_ARG_ALONE", "Only 1 argument is allowed with input of type STRUCT."},  // -1045
    {"KWO_M_HASH_STRUCT_SCALAR", "Only scalar STRUCT input is allowed."},  // -1046
    {"KWO_M_ORDEREDHASH_RESTORE_ERROR", "Problem rebuilding a restored ORDEREDHASH."},  // -1047
    {"KWO_M_DICTIONARY_BAD_KEY", "Keys must be valid KWO variable names."},  // -1048
    {"KWO_M_VARIABLE_BAD_INDEX", "%NAttempt to subscript %s array variable with index %Md is out of range."},  // -1049
    {"KWO_M_VARIABLE_BAD_SIZE", "Array subscript for %s array variable must have same size as source expression."},  // -1050
    {"KWO_M_VARIABLE_BAD_SUBSCRIPT", "Attempt to subscript %s array variable is out of range."},  // -1051
};
}
