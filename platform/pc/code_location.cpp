// Code locations for the fatal-error report: offsets into the module that holds them.
#include "platform/pc/pc.h"

#include <link.h>

namespace platform {

namespace {

struct ModuleSearch {
    uintptr_t Address;
    bool Found;
    bool InMainProgram;
    bool Executable;
    uintptr_t LoadBias;
};

// The first module that dl_iterate_phdr reports is the main program.
int InspectModule(dl_phdr_info* info, size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search.Address >= start && search.Address - start < segment.p_memsz) {
            search.Found = true;
            search.Executable = (segment.p_flags & PF_X) != 0;
            search.LoadBias = info->dlpi_addr;
            return 1;
        }
    }
    search.InMainProgram = false;
    return 0;
}

ModuleSearch FindModule(const void* address) {
    ModuleSearch search{reinterpret_cast<uintptr_t>(address), false, true, false, 0};
    dl_iterate_phdr(InspectModule, &search);
    if (!search.Found) {
        search.InMainProgram = false;
    }
    return search;
}

} // namespace

// The offset from the module's load bias is the address the module's own file gives the code, so
// `addr2line -e` resolves it whether the module was linked position-independent or not. An
// address in no module is written as it is.
uint32_t CodeOffset(const void* address) {
    const ModuleSearch search = FindModule(address);
    return static_cast<uint32_t>(search.Address - search.LoadBias);
}

bool IsProgramCode(const void* address) {
    const ModuleSearch search = FindModule(address);
    return search.Found && search.InMainProgram && search.Executable;
}

} // namespace platform
