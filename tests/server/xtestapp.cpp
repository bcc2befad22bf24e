// qmxtestapp: the tests' X application. It shows one window of the test pattern on $DISPLAY,
// takes commands from a file that the test appends lines to, and appends what it sees to an
// output file, one line each:
//
//   qmxtestapp CONTROL OUTPUT X Y WIDTH HEIGHT [SEED]
//
// Commands: "draw SEED" (the pattern of that seed), "move X Y WIDTH HEIGHT", "unmap", "map",
// "raise", "quit". Output: "ready WINDOW", "drawn SEED WIDTH HEIGHT", "key NAME", "button N X Y".
#include "qmX11TestWindow.h"
#include "test_pattern.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 8 && argc != 7) {
        std::fprintf(stderr, "usage: qmxtestapp CONTROL OUTPUT X Y WIDTH HEIGHT\n");
        return 2;
    }
    const std::string control = argv[1];
    std::ofstream output(argv[2], std::ios::app);
    int x = std::atoi(argv[3]), y = std::atoi(argv[4]), w = std::atoi(argv[5]),
        h = std::atoi(argv[6]);
    const char* display = std::getenv("DISPLAY");
    std::string error;
    auto window = qmX11TestWindow::open(display ? display : "", x, y, w, h, error);
    if (!window) {
        std::fprintf(stderr, "qmxtestapp: %s\n", error.c_str());
        return 1;
    }
    auto say = [&](const std::string& line) { output << line << std::endl; };
    uint32_t seed = argc == 8 ? uint32_t(std::atoi(argv[7])) : 1;
    auto draw = [&] {
        window->show(testPattern(w, h, seed), w, h);
        say("drawn " + std::to_string(seed) + " " + std::to_string(w) + " " + std::to_string(h));
    };
    draw();
    say("ready " + std::to_string(window->id()));
    std::streamoff done = 0; // of the control file, read so far
    for (;;) {
        bool redraw = false;
        for (const std::string& e : window->events(20)) {
            if (e == "expose") {
                redraw = true;
            } else if (e.rfind("size ", 0) == 0) {
                std::istringstream words(e.substr(5));
                int nw = w, nh = h;
                words >> nw >> nh;
                if (nw != w || nh != h) {
                    w = nw;
                    h = nh;
                    redraw = true;
                }
            } else {
                say(e);
            }
        }
        std::ifstream commands(control);
        commands.seekg(done);
        std::string line;
        while (commands && std::getline(commands, line)) {
            if (commands.eof()) break; // a line still being written
            done = commands.tellg();
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "draw") {
                words >> seed;
                redraw = true;
            } else if (command == "move") {
                words >> x >> y >> w >> h;
                window->moveResize(x, y, w, h);
                redraw = true;
            } else if (command == "unmap") {
                window->map(false);
            } else if (command == "map") {
                window->map(true);
                redraw = true;
            } else if (command == "raise") {
                window->raise();
            } else if (command == "quit") {
                say("bye");
                return 0;
            }
        }
        if (redraw) draw();
    }
}
