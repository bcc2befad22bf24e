// --help and --version of the command-line programs.
#pragma once
#include <cstdio>
#include <cstring>

// When an argument is --help or --version, writes the help text or one line "<program>
// <version>" to standard output and returns the exit status (0, or 1 when standard output could
// not be written); otherwise returns -1 and the program goes on.
inline int qmAnswerHelpOrVersion(int argc, char** argv, const char* program, const char* version,
                                 const char* help) {
    for (int i = 1; i < argc; ++i) {
        const bool wantsHelp = !std::strcmp(argv[i], "--help");
        if (!wantsHelp && std::strcmp(argv[i], "--version")) continue;
        if (wantsHelp) std::fputs(help, stdout);
        else std::printf("%s %s\n", program, version);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return -1;
}
