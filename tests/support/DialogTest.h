#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRect>
#include <QWidget>

#include <memory>

#include "displays/CGraphView.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "support/GlobalsGuard.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WidgetEvents.h"

namespace testsupport {

// What the tool-window tests stand on: a private profile, English texts, a hub, and a shown
// owner window at a fixed place, optionally filled by a spectrum view that follows the hub.
// The globals are put back after the owner and every window it owns are gone.
class DialogTest : public ::testing::Test {
protected:
    static constexpr QRect kOwnerRect{120, 90, 640, 420};
    enum class Owner { Plain, WithView };

    explicit DialogTest(Owner owner = Owner::Plain, QRect ownerRect = kOwnerRect)
        : m_ownerKind(owner), m_ownerRect(ownerRect) {}

    void SetUp() override {
        UseTemporaryProfile(m_dir.path());
        g_language = kLangEnglish;
        m_hub = std::make_unique<CTunerHub>();
        m_owner = std::make_unique<QWidget>();
        m_owner->setGeometry(m_ownerRect);
        if (m_ownerKind == Owner::WithView) {
            m_view = new CGraphView(*m_hub, m_owner.get());
            m_view->setGeometry(0, 0, m_ownerRect.width(), m_ownerRect.height());
        }
        m_owner->show();
        QCoreApplication::sendPostedEvents();
    }
    void TearDown() override { CloseOwner(); }

    // Closes the owner with every window it owns and runs their deferred deletes.
    void CloseOwner() {
        m_owner.reset();
        m_view = nullptr;
        RunDeferredDeletes();
    }

    GlobalsGuard m_globals;
    TempDir m_dir;
    std::unique_ptr<CTunerHub> m_hub;
    std::unique_ptr<QWidget> m_owner;
    CGraphView* m_view = nullptr;

private:
    Owner m_ownerKind;
    QRect m_ownerRect;
};

}  // namespace testsupport
