// Files written without a name and linked into place only when complete, so a reader never sees
// half a file, and nothing is left behind whatever ends the process, even SIGKILL.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// How a staged file reaches its name.
enum class Staging {
    Unnamed, // an unnamed file in the target's folder (O_TMPFILE), linked in when published
    Twin,    // where the file system cannot make one: a temporary twin beside it, renamed in
    Direct,  // a descriptor, device or pipe, written as it goes: nothing to put in place
};

// A file being written.
struct StagedFile {
    std::FILE* Stream = nullptr;
    Staging Way = Staging::Direct;
    // The name it will have: the name given, its symbolic links followed to the file they name.
    std::string Path;
    // The twin's name, in Staging::Twin only.
    std::string Twin;
    // The permission bits and owner of the file it replaces, which the new one keeps.
    bool Replaces = false;
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    // The descriptor the stream writes to (its own stream's may be none, see below).
    int Descriptor = -1;
    // Set, in Staging::Direct to a pipe, device or socket, when a write gave up because the
    // reader had stopped reading and a stop was asked: what the reader had taken is all it gets.
    // It outlives the stream, so a caller can tell after a failed close.
    std::shared_ptr<bool> WritingStopped;
};

// The descriptor that /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N stand
// for; nullopt for any other name.
std::optional<int> DescriptorNamed(const std::string& path);

// Notes the descriptors the process was started with; called first thing in main. From then on a
// name that stands for a descriptor is written only where the process was started with it open:
// one closed then (`>&-`) may since have been taken by a file of the program's own, the mesh or
// another output, which must not receive the bytes, so it fails with EBADF as a closed one would.
// Without the call every descriptor named is taken as given.
void NoteStartingDescriptors();

// The name with every symbolic link in its last part followed (up to 40 of them), each relative
// link read against the folder of the link; the name itself when it is no link. A dangling link
// leads to the name it points at, which the file then takes.
std::string FollowLinks(const std::string& path);

// Asked between the short waits for a named pipe's reader, and for a pipe's reader that has
// stopped reading: true gives the open, or the write, up. It must not block; a program's stop
// request is the usual answer.
using StopAsked = bool (*)();

// Opens a file for writing that takes path's name only when published. A descriptor's name is
// written to the descriptor itself, and an existing device or pipe directly; anything else is a
// new file with the permissions a newly created file gets (0666 less the umask), or those of the
// file it replaces, and that file's owner where the process may give it. A named pipe is opened
// once a reader has it open: until then the open waits, asking stop (when given) every 50 ms, and
// fails with "stopped while waiting for a reader" when it answers true. A pipe, device or socket
// is written so that a reader that holds it open but stops reading never holds the writer for
// ever: each write that cannot go on waits in the same short steps, and fails ("Interrupted
// system call", WritingStopped set) when stop answers true. False, with the reason in *error
// when given, if it cannot be created.
bool OpenStagedFile(const std::string& path, StagedFile& file, std::string* error,
                    StopAsked stop = nullptr);

// Flushes and closes the stream, then gives the file its name, replacing any file of that name in
// one step. On any failure nothing is published and false is returned, with the first reason in
// *error when given. The file is closed either way.
bool PublishStagedFile(StagedFile& file, std::string* error);

// Opens a new file in the folder that has no name yet, for PublishStagedFileAsNew to give it the
// first free one of several. The permissions are those a newly created file gets.
bool OpenUnnamedFileIn(const std::string& folder, StagedFile& file, std::string* error);

// How PublishStagedFileAsNew ended.
enum class NewName {
    Taken,     // a file of that name exists: nothing was replaced, the file is still open
    Published, // the file has the name and is closed
    Failed,    // nothing was published, the file is closed and dropped, the reason in *error
};

// Gives the file opened by OpenUnnamedFileIn the name path, but only if no file has it: a file
// that appears under that name at the same moment is never replaced. So the name is never seen
// before the file is complete, and a process killed while writing leaves nothing.
NewName PublishStagedFileAsNew(StagedFile& file, const std::string& path, std::string* error);

// Whether a write to the file gave up for a stop (see OpenStagedFile).
bool WritingWasStopped(const StagedFile& file);

// Closes the stream and drops the file: nothing is published. Does nothing to a closed file.
void DiscardStagedFile(StagedFile& file);

// Where a file system cannot make unnamed files, a file is written under a twin's name beside its
// own, ".NAME.kalidrome-" and six random letters or digits (".kalidrome-", 16 hex digits and "-"
// before the six where NAME is too long for that), which it leaves only when it takes its name or
// is dropped; a process killed meanwhile leaves the twin. These remove the twins that no writer
// holds (every writer keeps a lock on its own) beside path, or in folder beside the names that
// belongs accepts. Only names of exactly that form that are regular files of this user's are
// removed; links are never followed. Nothing is reported: a twin that cannot go stays.
void RemoveStaleTwinsOf(const std::string& path);
void RemoveStaleTwinsIn(const std::string& folder, bool (*belongs)(std::string_view name));

} // namespace platform
