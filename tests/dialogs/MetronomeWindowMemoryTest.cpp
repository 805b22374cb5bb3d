// The metronome window opened and closed again and again, painted each time as on a screen:
// the heap must not grow with the number of openings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <malloc.h>

#include <cstddef>

#include "audio/FakeWaveOut.h"
#include "audio/MetronomeEngine.h"
#include "dialogs/CTempeoDlg.h"
#include "support/DialogTest.h"

namespace {

class MetronomeWindowMemoryTest : public testsupport::DialogTest {
protected:
    void TearDown() override {
        DialogTest::TearDown();
        StopMetronome();
    }

    // Opens, paints, closes and deletes the window `times` times.
    void Cycle(int times) {
        for (int i = 0; i < times; ++i) {
            QWidget* window = OpenTempoDialog(m_owner.get());
            window->repaint();
            QApplication::processEvents();
            window->close();
            testsupport::RunDeferredDeletes();
        }
    }

    static std::size_t HeapInUse() { return mallinfo2().uordblks; }

    fakeaudio::FakeWaveOutFactory m_output;
    fakeaudio::MessageLog m_messages;
};

TEST_F(MetronomeWindowMemoryTest, OpeningItAgainAndAgainLeavesNothingBehind) {
    // The first openings load fonts, artwork and the engine's loop once for the program.
    Cycle(5);
    const std::size_t before = HeapInUse();
    constexpr int kOpenings = 40;
    Cycle(kOpenings);
    const std::size_t after = HeapInUse();
    // Each opening used to leave about 40 kB of style images behind.
    const double perOpening = after > before ? double(after - before) / kOpenings : 0.0;
    EXPECT_LT(perOpening, 4000.0);
}

}  // namespace
