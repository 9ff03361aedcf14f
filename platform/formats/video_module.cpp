// Finding and opening the video module beside the running program.
#include "platform/formats/video_module.h"

#include "platform/formats/writer_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

namespace {

// The module's path from the executable's folder, the same in the build tree and in every
// install (set by the build from the install layout).
constexpr char ModuleFromProgram[] = KALIDROME_VIDEO_MODULE_FROM_BIN "/kalidrome-video.so";

// The folder of the running executable, from the kernel's own link (not argv[0], which the
// caller chooses).
bool ProgramFolder(std::string& folder, std::string* error) {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
        SetError(error, std::string("cannot find the recorder's own folder: ") +
                            std::strerror(length < 0 ? errno : ENAMETOOLONG));
        return false;
    }
    path.resize(static_cast<size_t>(length));
    folder = path.substr(0, path.rfind('/'));
    return true;
}

const VideoEncoderCalls* Load(std::string* error) {
    std::string folder;
    if (!ProgramFolder(folder, error)) {
        return nullptr;
    }
    const std::string path =
        std::filesystem::path(folder + "/" + ModuleFromProgram).lexically_normal().string();
    // Every symbol bound now, so a library of the wrong version fails here and not in the middle
    // of a recording; kept to itself, so FFmpeg's names meet nothing of the program's.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        SetError(error, std::string("cannot load FFmpeg's libraries through the video module ") +
                            path + ": " + (why != nullptr ? why : "unknown reason"));
        return nullptr;
    }
    const auto entry = reinterpret_cast<VideoEncoderEntry>(dlsym(module, VideoEncoderEntryName));
    const VideoEncoderCalls* calls = entry != nullptr ? entry() : nullptr;
    if (calls == nullptr || calls->Interface != VideoEncoderInterface) {
        SetError(error, "the video module " + path + " is not this recorder's");
        dlclose(module);
        return nullptr;
    }
    return calls;
}

} // namespace

const VideoEncoderCalls* LoadVideoEncoder(std::string* error) {
    // Loaded once for the process, and never unloaded: FFmpeg's libraries keep their own state.
    static std::string failure;
    static const VideoEncoderCalls* calls = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        calls = Load(&failure);
    }
    if (calls == nullptr) {
        SetError(error, failure);
    }
    return calls;
}

} // namespace platform
