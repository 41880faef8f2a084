#pragma once
// The program's windows as a user sees them: the main window in every mode while simulation
// data run, and every other window opened the way the program opens it. One row per window;
// the picture command (qx_shots) writes each row's picture and the layout check asserts each
// row. A new window is one more row.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace wincat {

// Starts the whole program as its program block does (window modules registered, start-up
// run) for the executable path `exe`, whose folder holds data/ and conf/. The caller answers
// the start-up's connection question (no device: "Repeat Connection Check ?" No).
void start_program(const QString& exe);
// Frees the main window with everything it started; nothing is written to the settings.
void stop_program();

// One display frame of the measurement: time passes and the measurement step runs.
using FrameDriver = std::function<void()>;

// What the catalogue needs of its caller.
struct Env {
    FrameDriver frame;
    // Puts a scanner on the (emulated) adapter list; the scanner rows come last and connect it.
    std::function<void()> scanner;
};
// Called while a window is up, as the user sees it.
using Look = std::function<void(QWidget* window)>;

struct Row {
    QString name;                               // the picture's file name, without ".png"
    std::function<void(const Look& look)> show; // brings the window up, looks, tidies up
    // Controls (component names, "owner.name" where a name is not unique in the window) in
    // reading order: each one below the one before, or beside it on its right. "--" starts a
    // new sequence.
    QStringList order;
    // Pairs "a|b" that the window lays one over the other on purpose.
    QStringList overlaps = {};
    // Controls whose caption the window cuts on purpose.
    QStringList clipped = {};
    // What the row found wrong while bringing the window up (a window not back at its place).
    std::function<QStringList()> faults = {};
};

std::vector<Row> rows(const Env& env);

// The control of that name shown in the window ("owner.name" picks the owner too), or null.
QWidget* find_control(QWidget* window, const QString& name);

} // namespace wincat
