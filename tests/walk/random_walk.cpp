// A robustness walk over the running program: random clicks, key presses, wheel turns and
// menu commands, chosen by a fixed seed, over the map window, the design window and the
// database manager of a copy of the demo project. Menus and modal dialogs are closed with
// Escape (now and then a dialog or menu gets a click or a key first); a project closed on the
// way is opened again. At the end every open project is saved, closed, opened again and
// compared with what was saved. The figures go to the standard output; the exit code is 0 only
// when the walk ran through and the projects came back equal.
//
// Usage: gui_random_walk [--seed N] [--actions N] [--project demo.map] [--xvfb]
// Runs on the offscreen platform unless DISPLAY or QT_QPA_PLATFORM names another; with --xvfb
// on an X display of its own (Xvfb under openbox, the xcb platform), the platform a desktop
// session runs. The settings and the single-instance socket live in a folder of the walk's
// own; the update check goes to a closed local port.
#include "app/Main.h"
#include "app/Program.h"
#include "core/PublishedPropsJSON.h"
#include "platform/gui/Application.h"
#include "platform/os/Registry.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

struct TWalkFigures {
    // The errors the status bar showed, in order, each once.
    std::vector<std::string> Errors;
    int64_t Actions = 0;
    int64_t Clicks = 0, Keys = 0, Wheels = 0, MenuCommands = 0, ModeSwitches = 0;
    int64_t ModalsClosed = 0, PopupsClosed = 0, ErrorBoxes = 0, Reopens = 0;
    // The texts of the error boxes, each once, in order.
    std::vector<std::string> BoxTexts;
    bool Finished = false;
    bool Equal = false;
    std::string Failure;
};

// Menu entries the walk never chooses: leaving the program, and what reaches outside it.
bool Forbidden(const QString& Text) {
    static const char* const words[] = {"Exit",   "Quit",          "Help",   "About", "update", "Print", "web",
                                        "Web",    "E-mail",        "Google", "OpenStreetMap"};
    for (const char* w : words)
        if (Text.contains(QLatin1String(w))) return true;
    return false;
}

void CollectActions(QMenu* Menu, std::vector<QAction*>& List, int Depth) {
    if (!Menu || Depth > 4) return;
    // Menus that fill themselves on show get the chance to.
    emit Menu->aboutToShow();
    for (QAction* a : Menu->actions()) {
        if (a->isSeparator() || !a->isEnabled() || !a->isVisible() || Forbidden(a->text())) continue;
        if (a->menu())
            CollectActions(a->menu(), List, Depth + 1);
        else
            List.push_back(a);
    }
}

class TRandomWalk : public QObject {
public:
    TRandomWalk(uint32_t Seed, int64_t Actions, std::string ProjectFile)
        : FRng(Seed), FTarget(Actions), FProjectFile(std::move(ProjectFile)) {
        ScheduleTick();
        FStarted = std::chrono::steady_clock::now();
    }
    TWalkFigures Figures;

private:
    int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(FRng); }
    bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(FRng) < P; }

    // A timer does not fire again while its own call runs; each step has a timer of its own, set
    // before the step, so steps go on inside the modal loop an action opens.
    void ScheduleTick() {
        QTimer::singleShot(1, this, [this] { Tick(); });
    }

    void Tick() {
        if (FEnding) return;
        ScheduleTick();
        TMainForm* main = MainForm();
        // The walk starts once the window has shown its project for a while.
        if (!FWalking) {
            if (!main || Projects().Count() == 0) return;
            if (std::chrono::steady_clock::now() - FStarted < std::chrono::seconds(3)) return;
            FWalking = true;
            std::cout << "walk: started" << std::endl;
        }
        if (main && main->statusBar()) {
            const std::string shown = main->statusBar()->currentMessage().toStdString();
            if (shown.rfind("Error in ", 0) == 0 &&
                std::find(Figures.Errors.begin(), Figures.Errors.end(), shown) == Figures.Errors.end())
                Figures.Errors.push_back(shown);
        }
        if (QWidget* popup = QApplication::activePopupWidget()) {
            PopupStep(popup);
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ModalStep(modal);
            return;
        }
        if (Figures.Actions >= FTarget) {
            End();
            return;
        }
        ReopenIfClosed(main);
        ++Figures.Actions;
        if (Figures.Actions % 100 == 0)
            std::cout << "walk: " << Figures.Actions << " actions, " << EscapedErrorCount() << " errors reported"
                      << std::endl;
        const int kind = Pick(100);
        if (kind < 40)
            Click(main);
        else if (kind < 62)
            Key(QApplication::focusWidget() ? QApplication::focusWidget() : main);
        else if (kind < 70)
            Wheel(main);
        else if (kind < 92)
            MenuCommand(main);
        else
            ModeSwitch(main);
    }

    // The walk closed the project: it comes back, as a user would open it again.
    void ReopenIfClosed(TMainForm* Main) {
        if (Projects().Count() > 0) return;
        if (TProject* p = Projects().AddLocation(FProjectFile, false, std::string()); p && Main)
            Main->ActivateProject(p);
        ++Figures.Reopens;
    }

    // A visible window of the program: the main window mostly, else another top-level one.
    QWidget* SomeWindow(QWidget* Main) {
        std::vector<QWidget*> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != Main && w->isVisible() && !qobject_cast<QMenu*>(w) && w->width() > 20 && w->height() > 20)
                others.push_back(w);
        if (others.empty() || Chance(0.8)) return Main;
        return others[size_t(Pick(int(others.size())))];
    }

    void SendClick(QWidget* Window, bool Double) {
        if (!Window || Window->width() <= 0 || Window->height() <= 0) return;
        const QPoint at(Pick(Window->width()), Pick(Window->height()));
        QWidget* target = Window->childAt(at);
        if (!target) target = Window;
        const QPoint local = target->mapFrom(Window, at);
        const QPoint global = target->mapToGlobal(local);
        const Qt::MouseButton button = Chance(0.85) ? Qt::LeftButton : Qt::RightButton;
        QPointer<QWidget> guard(target);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        if (!guard) return;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        if (Double && guard) {
            QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(local), QPointF(global), button, button,
                            Qt::NoModifier);
            QApplication::sendEvent(target, &dbl);
        }
    }

    void Click(QWidget* Main) {
        ++Figures.Clicks;
        SendClick(SomeWindow(Main), Chance(0.1));
    }

    void SendKey(QWidget* Target) {
        static const int keys[] = {Qt::Key_Left,   Qt::Key_Right,  Qt::Key_Up,     Qt::Key_Down,   Qt::Key_PageUp,
                                   Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,    Qt::Key_Plus,   Qt::Key_Minus,
                                   Qt::Key_Return, Qt::Key_Space,  Qt::Key_Tab,    Qt::Key_Escape, Qt::Key_F2,
                                   Qt::Key_F5,     Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_A,   Qt::Key_B,
                                   Qt::Key_E,      Qt::Key_N,      Qt::Key_S,      Qt::Key_Z,      Qt::Key_1};
        if (!Target) return;
        const int key = keys[Pick(int(std::size(keys)))];
        const QString text = key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar('a' + (key - Qt::Key_A)))
                             : key == Qt::Key_1                    ? QString("1")
                                                                   : QString();
        QPointer<QWidget> guard(Target);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(Target, &press);
        if (!guard) return;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(Target, &release);
    }

    void Key(QWidget* Target) {
        ++Figures.Keys;
        SendKey(Target);
    }

    void Wheel(QWidget* Main) {
        ++Figures.Wheels;
        QWidget* window = SomeWindow(Main);
        const QPoint at(Pick(window->width()), Pick(window->height()));
        QWidget* target = window->childAt(at);
        if (!target) target = window;
        const QPoint local = target->mapFrom(window, at);
        const int delta = Chance(0.5) ? 120 : -120;
        QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    void MenuCommand(QWidget* Main) {
        auto* main = static_cast<TMainForm*>(Main);
        std::vector<QAction*> actions;
        if (QMenuBar* bar = main->menuBar())
            for (QAction* a : bar->actions())
                if (a->menu() && !Forbidden(a->text())) CollectActions(a->menu(), actions, 0);
        if (actions.empty()) return;
        QAction* chosen = actions[size_t(Pick(int(actions.size())))];
        ++Figures.MenuCommands;
        ++FCommands[chosen->text().toStdString()];
        chosen->trigger();
    }

    void ModeSwitch(QWidget* Main) {
        auto* main = static_cast<TMainForm*>(Main);
        QToolButton* buttons[] = {main->MapBtn(), main->DesignBtn(), main->TablesBtn()};
        QToolButton* b = buttons[Pick(3)];
        if (!b || !b->isEnabled()) return;
        ++Figures.ModeSwitches;
        b->click();
    }

    void Escape(QWidget* Target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(Target, &press);
    }

    void PopupStep(QWidget* Popup) {
        auto* menu = qobject_cast<QMenu*>(Popup);
        if (menu && !FEnding && Chance(0.4)) {
            std::vector<QAction*> actions;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isEnabled() && !a->menu() && !Forbidden(a->text())) actions.push_back(a);
            if (!actions.empty()) {
                QAction* chosen = actions[size_t(Pick(int(actions.size())))];
                ++FCommands[chosen->text().toStdString()];
                ++Figures.MenuCommands;
                menu->close();
                chosen->trigger();
                return;
            }
        }
        ++Figures.PopupsClosed;
        Popup->close();
    }

    void ModalStep(QWidget* Modal) {
        // A dialog gets a few clicks and keys of its own before it is closed.
        int& touched = FTouched[Modal];
        if (!FEnding && touched < 3 && Chance(0.35)) {
            ++touched;
            ++Figures.Actions;
            if (Chance(0.5))
                SendClick(Modal, false);
            else
                SendKey(QApplication::focusWidget() ? QApplication::focusWidget() : Modal);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(Modal); box && box->icon() == QMessageBox::Critical) {
            ++Figures.ErrorBoxes;
            const std::string text = box->text().toStdString();
            if (std::find(Figures.BoxTexts.begin(), Figures.BoxTexts.end(), text) == Figures.BoxTexts.end()) {
                Figures.BoxTexts.push_back(text);
                std::cout << "walk: error box: " << text << std::endl;
            }
        }
        ++Figures.ModalsClosed;
        FTouched.erase(Modal);
        Escape(QApplication::focusWidget() && Modal->isAncestorOf(QApplication::focusWidget())
                   ? QApplication::focusWidget()
                   : Modal);
        // A dialog that takes no Escape (a question without a cancel button) is closed.
        if (QApplication::activeModalWidget() == Modal && ++FEscapes[Modal] > 3) {
            FEscapes.erase(Modal);
            Modal->close();
        }
    }

    // Saves every project, closes it, opens it again and compares its published properties.
    void End() {
        FEnding = true;
        Figures.Finished = true;
        // A walk whose last action closed the project still has its saved state to compare.
        ReopenIfClosed(MainForm());
        std::map<std::string, std::string> saved;
        std::vector<std::string> files;
        for (int i = 0; i < Projects().Count(); ++i) {
            TProject* p = Projects().GetProject(i);
            if (!p->Save()) {
                Figures.Failure = "cannot save " + p->Location();
                QApplication::exit(1);
                return;
            }
            saved[p->Location()] = ObjectToJSON(*p, true, "");
            files.push_back(p->Location());
        }
        Projects().CloseAll();
        Figures.Equal = !files.empty();
        if (files.empty()) Figures.Failure = "cannot open " + FProjectFile + " again";
        for (const std::string& file : files) {
            TProject* p = Projects().AddLocation(file, false, std::string());
            if (!p) {
                Figures.Failure = "cannot open " + file + " again";
                Figures.Equal = false;
                continue;
            }
            if (ObjectToJSON(*p, true, "") != saved[file]) {
                Figures.Failure = file + " differs after it was opened again";
                Figures.Equal = false;
            }
        }
        Projects().CloseAll();
        QApplication::exit(Figures.Equal ? 0 : 1);
    }

    std::mt19937 FRng;
    int64_t FTarget;
    std::string FProjectFile;
    std::chrono::steady_clock::time_point FStarted;
    bool FWalking = false, FEnding = false;
    std::map<QWidget*, int> FTouched, FEscapes;
    std::map<std::string, int64_t> FCommands;
};

// The demo project's files beside Folder/demo.map, copied into Into.
std::string CopyProject(const fs::path& Map, const fs::path& Into) {
    fs::create_directories(Into);
    const std::string stem = Map.stem().string();
    for (const auto& entry : fs::directory_iterator(Map.parent_path()))
        if (entry.is_regular_file() && entry.path().stem().string() == stem)
            fs::copy_file(entry.path(), Into / entry.path().filename(), fs::copy_options::overwrite_existing);
    return (Into / Map.filename()).string();
}

// Starts Program with its output thrown away, ended with SIGTERM when the walk's managing
// process goes, however it goes.
pid_t StartHelper(const std::vector<std::string>& Program, int KeepFd) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != KeepFd) ::close(fd);
    std::vector<char*> args;
    for (const std::string& a : Program) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

void EndHelper(pid_t Pid) {
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(Pid, nullptr, WNOHANG) == Pid) return;
        ::usleep(100000);
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
}

// The display number Xvfb writes to Fd once it listens; empty when it does not within a minute.
std::string ReadDisplayNumber(int Fd) {
    std::string number;
    for (int waited = 0; waited < 600;) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            ++waited;
            continue;
        }
        char c = 0;
        if (::read(Fd, &c, 1) != 1) break;
        if (c == '\n') return number;
        number += c;
    }
    return {};
}

// With --xvfb: an X server of the walk's own (the number the server picks, so that walks and
// tests side by side never share one) and a window manager on it. The walk runs in a child
// process; this one takes the server and the window manager down however the walk ends and
// reports a crash with its signal. Gives the exit code here, nothing in the walking child.
std::optional<int> WalkOnOwnDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::cerr << "gui_random_walk: no pipe for the X server\n";
        return 2;
    }
    const pid_t server = StartHelper({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp"},
                                     fds[1]);
    ::close(fds[1]);
    const std::string number = ReadDisplayNumber(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
        std::cerr << "gui_random_walk: Xvfb did not start\n";
        EndHelper(server);
        return 2;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    pid_t manager = StartHelper({"openbox", "--sm-disable"}, -1);
    // Windows mapped before the manager runs stay unmanaged: the walk starts once it answers. A
    // manager that ends before it answers is started again, up to three times.
    for (int waited = 0, starts = 1; waited < 900 && std::system("wmctrl -m >/dev/null 2>&1") != 0; ++waited) {
        if (starts < 3 && ::waitpid(manager, nullptr, WNOHANG) == manager) {
            manager = StartHelper({"openbox", "--sm-disable"}, -1);
            ++starts;
        }
        ::usleep(100000);
    }
    std::cout << "walk: X display :" << number << std::endl;
    const pid_t walk = ::fork();
    if (walk == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(walk, &status, 0);
    EndHelper(manager);
    EndHelper(server);
    if (WIFSIGNALED(status)) {
        std::cout << "crashes: 1 (the walk ended by signal " << WTERMSIG(status) << ")" << std::endl;
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    using namespace tarvik;
    uint32_t seed = 127;
    int64_t actions = 2000;
    std::string project = TARVIK_DEMO_PROJECT;
    bool ownDisplay = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = i + 1 < argc;
        if (a == "--xvfb") ownDisplay = true;
        else if (a == "--seed" && valued) seed = uint32_t(std::stoul(argv[++i]));
        else if (a == "--actions" && valued) actions = std::stoll(argv[++i]);
        else if (a == "--project" && valued) project = argv[++i];
        else {
            std::cerr << "usage: gui_random_walk [--seed N] [--actions N] [--project file.map] [--xvfb]\n";
            return 2;
        }
    }
    if (ownDisplay)
        if (const std::optional<int> managed = WalkOnOwnDisplay()) return *managed;
    // A folder of the walk's own: settings, the single-instance socket, the project's copy.
    const fs::path folder = fs::temp_directory_path() / ("tarvik-walk-" + std::to_string(::getpid()));
    fs::create_directories(folder / "config");
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string copy = CopyProject(fs::path(project), folder / "project");

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication::Initialize(qtArgc, qtArgv);
    {
        // The update check asks a port nothing listens on.
        TRegistry reg;
        if (reg.OpenKey("\\Software\\Tarvik GIS\\4", true)) reg.WriteString("UpdateAddress", "http://127.0.0.1:9/");
    }
    TRandomWalk walk(seed, actions, copy);
    const auto started = std::chrono::steady_clock::now();
    std::string programName = argv[0];
    std::vector<char*> programArgs = {programName.data(), const_cast<char*>(copy.c_str()), nullptr};
    const int exitCode = RunProgram(2, programArgs.data());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const TWalkFigures& f = walk.Figures;
    std::cout << "seed " << seed << ": " << f.Actions << " actions (" << f.Clicks << " clicks, " << f.Keys
              << " keys, " << f.Wheels << " wheel turns, " << f.MenuCommands << " menu commands, " << f.ModeSwitches
              << " window switches), " << f.ModalsClosed << " dialogs and " << f.PopupsClosed
              << " menus closed, project reopened " << f.Reopens << " times\n"
              << "errors reported: " << EscapedErrorCount() << " in the status bar, " << f.ErrorBoxes
              << " in message boxes; crashes: 0\n"
              << "saved and reopened equal: " << (f.Equal ? "yes" : "no") << (f.Failure.empty() ? "" : " (" + f.Failure + ")")
              << "\n"
              << "time: " << seconds << " s\n";
    for (const std::string& e : f.Errors) std::cout << "  " << e << "\n";
    std::cout << std::flush;
    std::error_code ec;
    fs::remove_all(folder, ec);
    return f.Finished && f.Equal && exitCode == 0 ? 0 : 1;
}
