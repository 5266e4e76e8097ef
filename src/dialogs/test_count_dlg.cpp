/*
 * Asks for a test count through a one-edit template dialog. LoadData shows m_nCount, and SaveData
 * takes it back only when it parses and lies in 1 to 65536. The parse is checked first, so the
 * range check never sees an unparsed value.
 */
#include "dialogs/test_count_dlg.h"

#include <array>

namespace {
constexpr std::array g_testCountControls{
    SControlTemplate{EControlKind::DefPushButton, "OK", "IDOK", 17, 26, 33, 14},
    SControlTemplate{EControlKind::PushButton, "Cancel", "IDCANCEL", 54, 26, 33, 14},
    SControlTemplate{EControlKind::Static, "Test Count :", nullptr, 7, 8, 42, 10},
    SControlTemplate{EControlKind::EditRight, nullptr, "IDC_TEST_COUNT", 54, 7, 44, 12},
};
constexpr SDialogTemplate g_testCountTemplate{"Test Count", 105, 47, g_testCountControls};
} // namespace

CTestCountDlg::CTestCountDlg(QWidget* pParent) : CTemplateDialog(g_testCountTemplate, pParent) {}

void CTestCountDlg::LoadData() {
    PutUInt("IDC_TEST_COUNT", m_nCount);
}

bool CTestCountDlg::SaveData() {
    return TakeUInt("IDC_TEST_COUNT", m_nCount) &&
           CheckMinMax("IDC_TEST_COUNT", m_nCount, 1, 65536);
}
