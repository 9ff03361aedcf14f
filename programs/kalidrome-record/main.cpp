// kalidrome-record: runs the demo's own driver on the recording frontend and keeps its frames.
#include "app/start_and_run.h"
#include "platform/formats/staged_file.h"
#include "platform/formats/video_module.h"
#include "platform/launch/command_line.h"
#include "platform/launch/launch.h"
#include "platform/pc/stop_request.h"
#include "platform/recorder/output_clash.h"
#include "platform/recorder/record_launch.h"
#include "platform/recorder/recorder.h"
#include "raster/cpu_path.h"

#include <cstdint>
#include <string>

namespace {

// The status of a run that asked for a video the recorder cannot make.
constexpr int VideoUnavailableStatus = 1;

// 128 + the signal that stopped the run, as a shell reports a process the signal ended; 0 for a
// run that recorded every frame asked for.
uint8_t StatusOfStoppedRun(int signal) {
    return signal != 0 ? static_cast<uint8_t>(128 + signal) : uint8_t{0};
}

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a file, which could take a standard descriptor the run was started
    // without and receive bytes meant for /dev/stdout.
    platform::NoteStartingDescriptors();
    const platform::RecordSettings settings = platform::LaunchRecorder(
        argc, argv, {raster::AllCpuPathNames(), raster::AvailableCpuPathNames()});
    if (const std::string clash = platform::FindOutputClash(settings.Options); !clash.empty()) {
        platform::StopWith(platform::RecordProgram, clash, platform::MisuseStatus);
    }
    raster::UseCpuPathNamed(settings.CpuPath);
    // FFmpeg's libraries are loaded only for a video, and before the first frame, so a missing or
    // broken one stops the run before any file is touched, and costs every other run nothing.
    if (!settings.Options.VideoPath.empty()) {
        std::string error;
        if (platform::LoadVideoEncoder(&error) == nullptr) {
            platform::StopWith(platform::RecordProgram, "--video: " + error,
                               VideoUnavailableStatus);
        }
    }
    // A run cut short is not the N frames asked for, though its files are whole; so also when the
    // stop comes while the mesh is still being read.
    platform::SetStoppedRunStatus(StatusOfStoppedRun);
    app::StartAndRunDemo([&] { platform::InstallRecorder(settings.Options); });
    return StatusOfStoppedRun(platform::StopSignal());
}
