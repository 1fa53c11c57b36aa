// What a DLL built with clang-cl takes from the platform compiler's static runtime library,
// which is not on this machine. The runtime DLL exports the rest of the C++ exception ABI
// (vcruntime140.def).

// The descriptor of a thrown type points at type_info's table of virtual functions, which the
// static library defines and no runtime DLL exports. A catch matches types by the names in
// their descriptors and never reads this table, so an empty one of our own stands in for it.
extern "C" const void* const typeInfoVirtualTable[1] __asm__("??_7type_info@@6B@") = {nullptr};

// The load configuration, which the system reads when it dispatches an exception through this
// DLL: its SafeSEH table lists the exception handlers the DLL may run (the one of the catch in
// callModuleInto), gathered by the linker (/safeseh) under the two names below. Without a load
// configuration the linker marks the DLL as one without handlers, whose handlers Windows refuses
// to run. Only the table's fields are set; the words before them are left zero.
extern "C" const void* const __safe_se_handler_table[];
extern "C" const char __safe_se_handler_count;  // its address is the count

struct LoadConfiguration {
    unsigned size;
    unsigned unusedFields[15];  // time stamp to the security cookie (offsets 4 to 63)
    const void* seHandlerTable;
    const void* seHandlerCount;
};
static_assert(sizeof(LoadConfiguration) == 72 && __builtin_offsetof(LoadConfiguration, seHandlerTable) == 64,
              "the 32-bit load configuration, up to its SafeSEH fields");

// The name the linker looks for.
extern "C" const LoadConfiguration _load_config_used = {
    sizeof(LoadConfiguration), {}, __safe_se_handler_table, &__safe_se_handler_count};
