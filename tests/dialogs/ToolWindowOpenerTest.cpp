// The one opener every tool window goes through: one window per slot, shown again on every
// opening, and a slot that never points at a window that has closed or gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "dialogs/ToolWindowOpener.h"

namespace {

QDialog* g_pTestDlg = nullptr;

QDialog* Open(QWidget* owner, int* made = nullptr) {
    return OpenToolWindow(g_pTestDlg, [&] {
        if (made) ++*made;
        return new QDialog(owner);
    });
}

class ToolWindowOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { m_owner = std::make_unique<QWidget>(); }
    void TearDown() override {
        m_owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(g_pTestDlg, nullptr);
    }
    std::unique_ptr<QWidget> m_owner;
};

TEST_F(ToolWindowOpenerTest, SecondOpeningShowsTheSameWindowAgain) {
    int made = 0;
    QDialog* first = Open(m_owner.get(), &made);
    ASSERT_EQ(g_pTestDlg, first);
    EXPECT_TRUE(first->isVisible());
    first->hide();
    EXPECT_EQ(Open(m_owner.get(), &made), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(made, 1);
}

TEST_F(ToolWindowOpenerTest, ClosingReleasesTheSlotAtOnceAndTheWindowGoesLater) {
    int made = 0;
    QPointer<QDialog> first = Open(m_owner.get(), &made);
    first->close();
    // Deletion is deferred; the slot must not lead to the window on its way out.
    EXPECT_EQ(g_pTestDlg, nullptr);
    ASSERT_FALSE(first.isNull());
    QDialog* second = Open(m_owner.get(), &made);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(made, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(g_pTestDlg, second);
}

TEST_F(ToolWindowOpenerTest, WindowGoingWithItsOwnerReleasesTheSlot) {
    Open(m_owner.get());
    m_owner.reset();
    EXPECT_EQ(g_pTestDlg, nullptr);
    m_owner = std::make_unique<QWidget>();
    EXPECT_NE(Open(m_owner.get()), nullptr);
}

}  // namespace
