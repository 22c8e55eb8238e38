// The main window's voice box with names longer than it: cut short with "…" when closed,
// whole in the dropped list.
#include "app/voice_box.h"

#include <QAbstractItemView>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/plain_text.h"

namespace sorvane {
namespace {

TEST(VoiceBox, ALongNameIsCutWithAnEllipsisWhenClosedAndWholeInTheList) {
    auto window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* box = qobject_cast<VoiceBox*>(window->组合框_语音包库);
    ASSERT_TRUE(box);
    const QString short_name = QStringLiteral("普通话");
    const QString long_name = QStringLiteral("普通话（字母和数字读作英文）Chinese (Mandarin)");
    box->addItem(short_name);
    box->addItem(long_name);

    box->setCurrentIndex(0);
    EXPECT_EQ(box->shown_text(), short_name);  // a name that fits is shown whole
    box->setCurrentIndex(1);
    const QString shown = box->shown_text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(long_name.startsWith(shown.chopped(1)));
    EXPECT_LT(box->fontMetrics().horizontalAdvance(shown), box->width());
    EXPECT_EQ(box->toolTip(), plain_tool_tip(long_name));

    box->showPopup();
    EXPECT_GE(box->view()->viewport()->width(),
              box->view()->fontMetrics().horizontalAdvance(long_name));
    box->hidePopup();
}

}  // namespace
}  // namespace sorvane
