// Each folder of the core contributes its own built-in routines and start-up
// hooks. Start-up calls these in a fixed order at the step that registers the
// core routine tables; each function registers its folder's KWO_SYSFUN_DEF2
// tables through KWO_SysRtnAdd.
#pragma once

extern "C" {
void kwo_register_runtime_routines(void);    // memory, messages, threads, terminal output
void kwo_register_exec_routines(void);       // executive, command line, line input, journal
void kwo_register_registry_routines(void);   // HELP, system variables, named variables
void kwo_register_values_routines(void);     // conversion routines, SIZE, TEMPORARY, ...
void kwo_register_structs_routines(void);    // structures, array creation
void kwo_register_prefs_routines(void);      // preferences: PREF_GET, PREF_SET, PREF_COMMIT
void kwo_register_strings_routines(void);    // PRINT, STRING, READ family
void kwo_register_files_routines(void);      // path routines
void kwo_register_operators_routines(void);  // CPU and the element-wise routines
void kwo_register_compiler_routines(void);   // routines of the compiler
void kwo_register_interp_routines(void);     // control and introspection routines
void kwo_register_arrays_routines(void);     // array routines (element counts)
void kwo_register_async_routines(void);      // timers, shared memory, signal listing
void kwo_register_execute_routines(void);    // EXECUTE
void kwo_register_debug_routines(void);      // debugger, profiler, scope introspection
void kwo_register_modules_routines(void);    // DLM_LOAD, DLM_REGISTER, HELP,/DLM
void kwo_register_strroutines_routines(void); // string routines, wildcard and regular-expression matching
void kwo_register_external_routines(void);   // CALL_EXTERNAL, MAKE_DLL, LINKIMAGE
void kwo_register_license_routines(void);    // LMGR
void kwo_register_unformio_routines(void);   // READU, WRITEU
void kwo_register_valuekernels_routines(void); // handles, KWO_HASHVAR, BIGINTEGER_*
void kwo_register_encoding_routines(void);   // I18N_* conversions, LANGUAGE_GET, LOCALE_GET/SET
void kwo_register_onlinehelp_routines(void); // ONLINE_HELP
void kwo_register_olh_routines(void);        // WIDGET_OLH
void kwo_register_wevents_routines(void);    // WIDGET_EVENT, WIDGET_PROCESS_EVENTS, WIDGET_PEEK_EVENT
void kwo_register_widget_create_routines(void);  // WIDGET_BASE and the other creation routines
void kwo_register_winfo_routines(void);  // WIDGET_INFO
void kwo_register_widget_control_routines(void);  // WIDGET_CONTROL
void kwo_register_dialog_routines(void);  // DIALOG_MESSAGE and the other dialogs, WIDGET_DISPLAYCONTEXTMENU
void kwo_register_hash_routines(void);       // FILE_HASH, RSA_PRIVATE_KEY, RSA_PUBLIC_KEY
void kwo_register_zlib_routines(void);       // ZLIB_COMPRESS, ZLIB_UNCOMPRESS
void kwo_register_units_routines(void);      // OPEN*, CLOSE, GET_LUN, FREE_LUN, unit routines, ASSOC
void kwo_register_process_routines(void);    // SOCKET, SPAWN, operating-system routines
void kwo_register_fileops_routines(void);    // CD and the working directory
void kwo_register_fileroutines_routines(void); // FILE_* routines, EXPAND_PATH, APP_USER_DIR, FILE_SEARCH
void kwo_register_specfun_routines(void);    // special functions, random numbers, MACHAR
void kwo_register_transforms_routines(void); // FFT, spherical harmonics, INTERPOLATE, INVERT
void kwo_register_geometry_routines(void);   // triangulation, gridding, meshes, polygon fill
void kwo_register_mapproj_routines(void);    // map projections and the GCTP routines
void kwo_register_heap_routines(void);       // PTR_*, HEAP_*, OBJ_VALID
void kwo_register_object_routines(void);     // OBJ_NEW, OBJ_DESTROY, OBJ_ISA, OBJ_CLASS
void kwo_register_lambda_routines(void);     // LAMBDA and the functional methods
void kwo_register_numbermethods_routines(void);   // value methods of integers, pointers and numbers
void kwo_register_stringmethods_routines(void);   // value methods of strings
void kwo_register_variablemethods_routines(void); // value methods of every value, _KWO$
void kwo_register_image_routines(void);      // image processing: CONVOL, SMOOTH, MEDIAN, ...
void kwo_register_dgraphics_routines(void);  // direct graphics: SET_PLOT, DEVICE, PLOTS, CONVERT_COORD, TVRD
void kwo_register_wintoolkit_routines(void); // widget toolkit: the monitor-information class
}
