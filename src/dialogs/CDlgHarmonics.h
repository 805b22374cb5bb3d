#pragma once

#include <QPointer>

#include "dialogs/CToolDialog.h"

class CGraphView;
class CTunerHub;
class QComboBox;
class QRadioButton;

// Chooses the fundamental whose natural harmonics the spectrum graph marks, and whether
// the markers are labelled by harmonic order or by interval. Every change applies at once
// through the hub (the view it tells rebuilds its grid) and repaints the graph; the dialog
// keeps no setting of its own, so closing it changes nothing. It exists at most once
// (g_pHarmonicsDlg), opened through OpenHarmonicsDialog; closing it destroys it.
//
// Controls are children named by their ids: "1034" "<", "1041" the 88 notes (list index =
// note index), "1035" ">", "1044" by order, "1045" by interval. Enter and Escape do nothing.
class CDlgHarmonics : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kDownId[] = "1034";
    static constexpr char kUpId[] = "1035";
    static constexpr char kNoteListId[] = "1041";
    static constexpr char kByOrderId[] = "1044";
    static constexpr char kByIntervalId[] = "1045";

    // Shows g_doreme's fundamental and kind. The view is the owner and is repainted after
    // each change, which goes through the hub.
    CDlgHarmonics(CGraphView* view, CTunerHub& hub);

    // 0 = by order, 1 = by interval, as the radio buttons last reported it.
    int Kind() const { return m_nKind; }

private:
    void OnNoteChanged(int index);
    void Step(int delta);
    void OnKindClicked();
    void Apply(int note, int kind);

    QPointer<CGraphView> m_pGraphView;
    CTunerHub& m_hub;
    QComboBox* m_comboNote;
    QRadioButton* m_radioOrder;
    QRadioButton* m_radioInterval;
    int m_nKind = 0;
};

// The one open harmonics dialog, null while none is open.
extern CDlgHarmonics* g_pHarmonicsDlg;

// Creates the dialog owned by view on first use; in every case shows it, so a second call
// brings back the open dialog with its current selections. Returns it.
CDlgHarmonics* OpenHarmonicsDialog(CGraphView* view, CTunerHub& hub);
