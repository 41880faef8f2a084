// A status view's text update at display rate: the cost of settext plus the repaint it causes,
// and the number of geometry changes it triggers in the view (counter "relayouts", which must
// stay 0: a new text never moves or resizes the lines).
#include "bench_widgets_main.h"
#include "k_valuewins.h"
#include "qx_application.h"

#include <QEvent>
#include <benchmark/benchmark.h>

namespace {

class GeometryCounter : public QObject {
public:
    long n = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Move)
            ++n;
        return false;
    }
};

void BM_TsvSettext(benchmark::State& state)
{
    auto* sv = new vq::Tsv(nullptr, nullptr);
    sv->SetBounds(0, 0, 150, 20);
    sv->qwidget()->show();
    qx::processMessages();
    GeometryCounter counter;
    for (qx::Control* l : {sv->fl_na, sv->fl_v1, sv->fl_v2, static_cast<qx::Control*>(sv->mainp)})
        l->qwidget()->installEventFilter(&counter);
    long i = 0;
    for (auto _ : state) {
        sv->settext(1, QString::number(i++ * 0.125, 'f', 3) + " mm");
        qx::processMessages();
    }
    state.counters["relayouts"] = double(counter.n);
    sv->Free();
}
BENCHMARK(BM_TsvSettext);

} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
