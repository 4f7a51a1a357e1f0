// Picking an entry of a combo box as a person does: a click on its arrow opens the list's
// popup, a click on the entry closes it. Shared by the in-process window tests and the
// hand preloaded into the program itself, so both pick the same way.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

namespace qel::test {

// False when the popup did not open, stayed open, or the pick did not take.
inline bool PickFromPopup(QComboBox* combo, int index) {
    if (index < 0 || index >= combo->count()) return false;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxArrow, combo);
    QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([&] { return view->isVisible(); }, 5000)) return false;
    const QPoint item = view->visualRect(view->model()->index(index, 0)).center();
    // For a moment after it opened, the popup takes a release for the end of the opening
    // click and ignores it: click until it takes one.
    const bool closed = QTest::qWaitFor(
        [&] {
            QTest::mouseMove(view->viewport(), item);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item);
            return !view->isVisible();
        },
        5000);
    return closed && combo->currentIndex() == index;
}

}  // namespace qel::test
