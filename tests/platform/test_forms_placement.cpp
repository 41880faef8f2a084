// Windows on the screen: a window shows with its whole frame inside the work area of its screen,
// whatever size and place it was given; code that sizes a shown window cannot push its frame out;
// and a window that stays on top steps back while a question is asked.
#include "qx_application.h"
#include "qx_forms.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qx;

namespace {

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The frame as the window system draws it.
QRect frameOf(TForm* f) { return f->windowHandle()->frameGeometry(); }

struct Shown {
    TForm* f = create<TForm>(nullptr);
    ~Shown() { f->Free(); }
};

} // namespace

TEST(WindowPlacement, ShownWindowsFrameLiesInsideTheWorkArea)
{
    const QRect work = workArea();
    struct Case {
        const char* what;
        QRect bounds; // frame corner and client size
    } cases[] = {
        {"larger than the screen", QRect(0, 0, work.width() + 300, work.height() + 200)},
        {"as large as the screen", QRect(0, 0, work.width(), work.height())},
        {"past the bottom right", QRect(work.right() - 100, work.bottom() - 50, 400, 300)},
        {"left of and above the screen", QRect(-500, -300, 400, 300)},
        {"far off any screen", QRect(40000, -40000, 400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown s;
        s.f->SetBounds(c.bounds.x(), c.bounds.y(), c.bounds.width(), c.bounds.height());
        s.f->Show();
        ASSERT_TRUE(TForm::waitPlaced(s.f));
        EXPECT_TRUE(work.contains(frameOf(s.f))) << "frame " << frameOf(s.f).x() << "," << frameOf(s.f).y() << " "
                                                 << frameOf(s.f).width() << "x" << frameOf(s.f).height();
        // Only as much smaller as the frame needs.
        EXPECT_EQ(s.f->Width(),
                  std::min(c.bounds.width(), work.width() - s.f->FrameMargins().left() - s.f->FrameMargins().right()));
    }
}

TEST(WindowPlacement, WindowThatFitsKeepsItsPlaceAndSize)
{
    Shown s;
    s.f->SetBounds(120, 80, 500, 400);
    s.f->Show();
    ASSERT_TRUE(TForm::waitPlaced(s.f));
    EXPECT_EQ(QRect(s.f->Left(), s.f->Top(), s.f->Width(), s.f->Height()), QRect(120, 80, 500, 400));
    EXPECT_EQ(frameOf(s.f).topLeft(), QPoint(120, 80)); // Left and Top are the frame's corner
}

TEST(WindowPlacement, CentredWindowCentresItsFrameInTheWorkArea)
{
    Shown s;
    s.f->SetPosition(poScreenCenter);
    s.f->SetBounds(0, 0, 400, 300);
    s.f->Show();
    ASSERT_TRUE(TForm::waitPlaced(s.f));
    const QRect work = workArea(), frame = frameOf(s.f);
    EXPECT_LE(std::abs(frame.center().x() - work.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - work.center().y()), 1);
}

TEST(WindowPlacement, CodeCannotSizeAShownWindowPastTheWorkArea)
{
    const QRect work = workArea();
    Shown s;
    s.f->SetBounds(100, 100, 400, 300);
    s.f->Show();
    ASSERT_TRUE(TForm::waitPlaced(s.f));
    // Asked for directly ...
    s.f->SetBounds(100, 100, work.width() * 2, work.height() * 2);
    ASSERT_TRUE(TForm::waitPlaced(s.f));
    EXPECT_TRUE(work.contains(frameOf(s.f)));
    // ... or grown by its own layout (a window that sizes itself to its content).
    s.f->SetBounds(100, 100, 400, 300);
    s.f->resize(work.width() + 50, 300);
    ASSERT_TRUE(TForm::waitPlaced(s.f));
    EXPECT_TRUE(work.contains(frameOf(s.f)));
    // What is given back shows again at its size.
    s.f->SetBounds(100, 100, 400, 300);
    ASSERT_TRUE(TForm::waitPlaced(s.f));
    EXPECT_EQ(QSize(s.f->Width(), s.f->Height()), QSize(400, 300));
}

// The start-up's status window stays on top of the program's windows; a question shown meanwhile
// must not lie under it.
TEST(WindowPlacement, StayOnTopWindowStepsBackWhileAQuestionIsOpen)
{
    Shown status;
    status.f->SetFormStyle(fsStayOnTop);
    status.f->SetBounds(300, 300, 300, 120);
    status.f->Show();
    ASSERT_TRUE(TForm::waitPlaced(status.f));
    ASSERT_TRUE(status.f->windowHandle()->flags() & Qt::WindowStaysOnTopHint);

    QDialog question;
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    processMessages();
    EXPECT_FALSE(status.f->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(status.f->isVisible()); // still there, behind the question

    question.hide();
    processMessages();
    EXPECT_TRUE(status.f->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}
