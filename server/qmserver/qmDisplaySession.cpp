#include "qmDisplaySession.h"

#include "qmFileSystem.h"
#include "qmServerStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// A program from the search path (spawning needs the full path); empty when there is none.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// One authority-file entry for any host: family, address, display number, kind and data, each
// after its 16-bit big-endian length (the family is the 16-bit value itself).
std::string authorityEntry(const std::string& number, const std::vector<uint8_t>& cookie) {
    std::string out;
    auto field = [&](const std::string& bytes) {
        out += char(bytes.size() >> 8);
        out += char(bytes.size() & 0xFF);
        out += bytes;
    };
    out += "\xFF\xFF"; // any host
    field("");
    field(number);
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(cookie.begin(), cookie.end()));
    return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    std::error_code ec;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    return bool(out) && !ec;
}

} // namespace

qmDisplaySession::qmDisplaySession(std::string name, uint32_t id, bool collaborative,
                                   qmDisplaySessionOptions options)
    : qmServerSession(std::move(name), id, collaborative, "qmserver", options.verbose, false),
      options_(std::move(options)) {}

// The connections and watchers run this class's code: they end before its members go.
qmDisplaySession::~qmDisplaySession() {
    qmDisplaySession::stop();
}

std::unique_ptr<qmServerMember> qmDisplaySession::newMember() {
    return std::make_unique<Member>();
}

bool qmDisplaySession::startDisplay(std::string& name) {
    std::string program = findProgram("Xvfb");
    if (program.empty()) {
        std::fprintf(stderr, "qmserver: Xvfb not found on the search path\n");
        return false;
    }
    // The cookie is the X server's before it has a number: an entry without one. Once the number
    // is known the file names it, for the programs' libraries that match numbers strictly.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string parent =
        runtime && *runtime && qmIsPrivateDirectory(runtime) ? runtime : "/tmp";
    authorityDirectory_ = qmMakePrivateDirectory(parent, "qmserver-");
    if (authorityDirectory_.empty()) {
        std::fprintf(stderr, "qmserver: cannot make a private directory under %s\n",
                     parent.c_str());
        return false;
    }
    authorityFile_ = authorityDirectory_ + "/Xauthority";
    std::random_device random;
    cookie_.resize(16);
    for (uint8_t& b : cookie_)
        b = uint8_t(random());
    if (!writeFile(authorityFile_, authorityEntry("", cookie_))) {
        std::fprintf(stderr, "qmserver: cannot write %s\n", authorityFile_.c_str());
        return false;
    }
    // The server writes the display number it chose to its standard output, our pipe. GLX lets
    // the programs render GL in software.
    std::vector<std::string> argv = {program,
                                     "-displayfd",
                                     "1",
                                     "-auth",
                                     authorityFile_,
                                     "-screen",
                                     "0",
                                     std::to_string(options_.width) + "x" +
                                         std::to_string(options_.height) + "x24",
                                     "-nolisten",
                                     "tcp",
                                     "+extension",
                                     "GLX",
                                     "-noreset"};
    if (!qmSpawnProcess(argv, xserver_)) {
        std::fprintf(stderr, "qmserver: cannot start %s\n", program.c_str());
        return false;
    }
    std::string line;
    if (!qmReadLine(xserver_.stdoutFd, line, 10000) || line.empty()) {
        std::fprintf(stderr, "qmserver: the X server did not report a display number\n");
        qmStopProcess(xserver_, 5000);
        return false;
    }
    const std::string number = std::to_string(std::atoi(line.c_str()));
    name = ":" + number;
    writeFile(authorityFile_, authorityEntry(number, cookie_));
    say("DISPLAY " + name);
    return true;
}

bool qmDisplaySession::open() {
    std::string name = options_.display;
    if (name.empty() && !startDisplay(name)) return false;
    std::string error;
    display_ = qmX11ServedDisplay::open(name, error, cookie_);
    if (display_) injector_ = qmX11Injector::open(name, error, cookie_);
    if (!display_ || !injector_) {
        std::fprintf(stderr, "qmserver: %s\n", error.c_str());
        return false;
    }
    for (const std::string& command : options_.run) {
        // A simple command replaces the shell, so that stopping it stops the program.
        const bool simple = command.find_first_of(";&|`$(") == std::string::npos;
        qmChildProcess child;
        std::vector<std::string> environment = {"DISPLAY=" + name};
        if (!authorityFile_.empty()) environment.push_back("XAUTHORITY=" + authorityFile_);
        if (!qmSpawnProcess({"/bin/sh", "-c", (simple ? "exec " : "") + command}, child,
                            environment)) {
            std::fprintf(stderr, "qmserver: cannot run %s\n", command.c_str());
            continue;
        }
        say("RUN " + command);
        programs_.push_back(child);
    }
    programsLeft_ = programs_.size();
    if (!options_.run.empty() && programs_.empty()) return false;
    spawn([this] { watchDisplay(); });
    for (size_t i = 0; i < programs_.size(); ++i)
        spawn([this, i] { watchProgram(i); });
    return listen();
}

void qmDisplaySession::stop() {
    // Stopped from several places at once (the manager's end of the session, a signal, the
    // destructor): one at a time, and the later ones find it done.
    std::lock_guard<std::mutex> once(stopLock_);
    qmServerSession::stop();
    // The watchers have stopped the programs; the X server started here goes last.
    injector_.reset();
    display_.reset();
    if (xserver_.pid > 0) qmStopProcess(xserver_, 5000);
    if (!authorityDirectory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(authorityDirectory_, ec);
        authorityDirectory_.clear();
    }
}

void qmDisplaySession::watchProgram(size_t index) {
    qmChildProcess child;
    {
        std::lock_guard<std::mutex> guard(lock_);
        child = programs_[index];
    }
    // Its output goes on to standard error, so that it never blocks on a full pipe.
    std::string line;
    bool ended = false;
    while (!stopping()) {
        while (child.stdoutFd >= 0 && qmReadLine(child.stdoutFd, line, 100)) {
            std::fprintf(stderr, "%s\n", line.c_str());
            if (stopping()) break;
        }
        if (qmProcessEnded(child)) {
            ended = true;
            break;
        }
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait_for(guard, std::chrono::milliseconds(50), [&] { return stopping_.load(); });
    }
    qmStopProcess(child, 2000);
    if (!ended) return;
    bool last;
    {
        std::lock_guard<std::mutex> guard(lock_);
        last = --programsLeft_ == 0;
    }
    say("PROGRAM ENDED " + options_.run[index]);
    if (!last) return;
    {
        // The manager knows the session once its outcome has gone out, which is before the
        // member's first connection: a program that ends at once waits for that.
        std::unique_lock<std::mutex> guard(lock_);
        while (!stopping_.load() &&
               std::none_of(members_.begin(), members_.end(), [](const auto& m) {
                   return m->taken[0] || m->taken[1] || m->taken[2];
               }))
            wake_.wait_for(guard, std::chrono::milliseconds(50));
        if (stopping_.load()) return;
    }
    if (onFinished) {
        say("FINISHED");
        onFinished(shared_from_this());
    }
}

void qmDisplaySession::watchDisplay() {
    while (!stopping()) {
        display_->update(50);
        if (display_->lost()) {
            // Nothing more can be shown or typed into: the session ends, the server stays.
            std::fprintf(stderr, "qmserver: session %s: the X display went away\n", name().c_str());
            say("DISPLAY LOST");
            if (onFinished) onFinished(shared_from_this());
            return;
        }
        std::vector<qmServedWindow> now = display_->windows();
        // Damage is taken outside the session's lock: the display has a lock of its own.
        std::vector<std::pair<uint64_t, std::vector<qmX11Rect>>> damaged;
        for (const qmServedWindow& w : now)
            if (w.mapped && !w.damage.empty())
                damaged.emplace_back(w.xid, display_->takeDamage(w.xid));
        bool changed = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            std::vector<Window> windows;
            std::map<uint64_t, int32_t> ids;
            for (const qmServedWindow& w : now) {
                auto it = ids_.find(w.xid);
                const int32_t id = it != ids_.end() ? it->second : nextId_++;
                ids[w.xid] = id;
                windows.push_back({id, w.xid, w.x, w.y, w.width, w.height, w.mapped});
            }
            ids_.swap(ids);
            if (windows != windows_) {
                windows_.swap(windows);
                ++windowsVersion_;
                changed = true;
            }
            for (auto& [xid, rects] : damaged) {
                auto it = ids_.find(xid);
                if (it == ids_.end() || rects.empty()) continue;
                for (auto& member : members_) {
                    auto& d = static_cast<Member&>(*member).damage[it->second];
                    d.insert(d.end(), rects.begin(), rects.end());
                    if (d.size() > 64) {
                        // Too many to send one by one: the whole window.
                        d.clear();
                        d.push_back({0, 0, 1 << 14, 1 << 14});
                    }
                }
                changed = true;
            }
        }
        if (changed) wake_.notify_all();
    }
}

void qmDisplaySession::serve(qmServerConnection kind, qmServerMember& member,
                             qmSocketHandle socket) {
    auto& m = static_cast<Member&>(member);
    switch (kind) {
    case qmServerConnection::Event:
        serveEvent(m, socket);
        break;
    case qmServerConnection::Ui:
        serveUi(m, socket);
        break;
    case qmServerConnection::Gl:
        serveGl(m, socket);
        break;
    }
}
