// The start-up benchmark's peer: a minimal Qt Widgets program that shows a main window and then
// the program's first question, the same box with the same text and buttons. It ends once the
// question has painted and prints its processor time and peak resident memory so far.
#include "../startup_question.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QuestionShownExit watch;
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("QXView"));
    w.resize(1280, 780);
    w.show();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("Connection status\n\nProgram found no connection to device\nand will be switched "
                                   "to simulation mode\n(in simulation mode online parameters will be lost)\n\nRepeat "
                                   "Connection Check ?"));
    box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? 0 : 1;
}
