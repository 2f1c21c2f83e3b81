# Plants includes of the platform, the run and the OS, in every spelling a developer might use, and parts compiled
# on some platforms only, into a copy of the scan and the core; the OS's headers and types into platform.h; the
# platform layer's other headers and the OS's into the run; and checks that scripts/check-layers refuses each one
# and names the file, and passes the copy as it stands; all in one process, so that it costs next to nothing.
# Usage: python3 tests/unit/layer_check_test.py SOURCE_ROOT
import os
import shutil
import sys
import tempfile
import types

root = os.path.realpath(sys.argv[1])
# The check is a script without the .py ending, so it is run into a module of its own rather than imported.
checker = os.path.join(root, "scripts", "check-layers")
check = types.ModuleType("check_layers")
check.__file__ = checker
with open(checker) as source:
    exec(compile(source.read(), checker, "exec"), check.__dict__)

CORE = "source/core/paths.cpp"
SCAN = "source/scan/scan_paths.h"
API = "source/platform/api/platform.h"
RUN = "source/run/rename_run.cpp"


def plants(work):
    """Each planted text with the file it goes into."""
    yield CORE, '#include "platform.h"'
    yield CORE, '#include "../platform/platform.h"'
    yield CORE, '#include "../../source/platform/platform_posix_calls.h"'
    yield CORE, '#include "%s/source/platform/api/platform.h"' % work
    yield CORE, '#include <platform.h>'
    yield CORE, '  #  include "../run/rename_run.h"'
    for header in ["unistd.h", "windows.h", "sys/stat.h", "fcntl.h", "termios.h", "dirent.h", "emscripten.h",
                   "signal.h", "setjmp.h", "csignal", "filesystem"]:
        yield CORE, "#include <%s>" % header
    yield CORE, '#include "unistd.h"'
    yield CORE, "#include_next <fcntl.h>"
    yield CORE, "#include \\\n<termios.h>"
    yield CORE, "#if __has_include(<emscripten.h>)\n#endif"
    yield CORE, '#define PLATFORM_HEADER "platform.h"\n#include PLATFORM_HEADER'
    yield CORE, "#ifdef _WIN32\n#endif"
    yield SCAN, "#if defined(__x86_64__)\n#endif"
    yield SCAN, '#include "file_report.h"'
    yield SCAN, '#include "../core/paths.h"'
    yield SCAN, '#include "../platform/platform_win32_calls.h"'
    yield SCAN, "#include <immintrin.h>\n#include <windows.h>"
    # The scan's vector headers are allowed in the scan alone.
    yield CORE, "#include <immintrin.h>"
    # platform.h speaks the core's types alone, on every platform alike.
    for header in ["sys/stat.h", "windows.h", "unistd.h", "filesystem"]:
        yield API, "#include <%s>" % header
    yield API, '#include "../platform_posix_calls.h"'
    yield API, '#include "../../run/rename_run.h"'
    yield API, "#ifdef _WIN32\n#endif"
    for declaration in ["bool lookAt(const char* path, struct stat* state);", "struct stat;",
                        "bool readHandle(HANDLE file);", "DWORD lastErrorCode();", "pid_t childId();",
                        "FILE* openLog();", "std::FILE* openLog();", "bool readMode(mode_t* mode);",
                        "bool widePath(const wchar_t* path);", "bool readTime(timespec* time);",
                        "bool findFirst(WIN32_FIND_DATAW* data);", "struct termios* savedTerminal();",
                        "using Handle = void*;\nbool readAt(Handle file, off_t at);",
                        "bool readLimit(char path[PATH_MAX]);"]:
        yield API, declaration
    # The run sees platform.h and no other header of the platform layer, nor the OS's.
    yield RUN, '#include "platform_posix_calls.h"'
    yield RUN, '#include "platform_win32_calls.h"'
    yield RUN, '#include "../platform/platform_posix_calls.h"'
    yield RUN, '#include "%s/source/platform/platform_win32_calls.h"' % work
    yield RUN, '#include "../platform/platform_posix.cpp"'
    yield RUN, '#include <platform_posix_calls.h>'
    for header in ["windows.h", "unistd.h", "sys/stat.h", "dirent.h", "fstream"]:
        yield RUN, "#include <%s>" % header


def main():
    work = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(root, "source"), os.path.join(work, "source"))
        found, checked = check.findings(work)
        if found or checked == 0:
            print("the unchanged copy fails the check:", *found, sep="\n")
            return 1
        failures = 0
        for file, text in plants(work):
            path = os.path.join(work, file)
            with open(path, encoding="utf-8") as source:
                original = source.read()
            with open(path, "w", encoding="utf-8") as source:
                source.write(original + text + "\n")
            found, _ = check.findings(work)
            with open(path, "w", encoding="utf-8") as source:
                source.write(original)
            if not any(finding.startswith(file + ":") for finding in found):
                print("not refused in %s: %s" % (file, text), *found, sep="\n")
                failures += 1
        if failures:
            print("%d planted includes got through" % failures)
            return 1
        print("every planted include was refused")
        return 0
    finally:
        shutil.rmtree(work)


sys.exit(main())
