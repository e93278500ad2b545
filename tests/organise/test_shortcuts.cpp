#include "organise/Shortcuts.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(Shortcuts, SeededFoundChangedAndSaved) {
    test::TTestHome home;
    TDM dm(home.Path());
    TShortcuts keys;
    // The seeded table: Ctrl+Q (0x4000 + 'Q') ends the main window.
    ASSERT_GT(keys.Count(), 20);
    ASSERT_TRUE(keys.Find(sfMainWindow, 1));
    EXPECT_EQ(keys.Find(sfMainWindow, 1)->Shortcut, kShortcutCtrl + 'Q');
    EXPECT_FALSE(keys.Find(sfMainWindow, 999));

    // The options dialog's save: everything cleared, the bindings added again, stored.
    keys.Clear();
    keys.Add(sfMessageViewer, 8, kShortcutAlt + 'N');
    keys.Add(sfMessageViewer, 8, kShortcutCtrl + 'N'); // a second binding: the first one counts
    keys.Add(sfMainWindow, 24, kShortcutCtrl + kShortcutShift + 'F');
    keys.Save();
    TShortcuts again;
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Find(sfMessageViewer, 8)->Shortcut, kShortcutAlt + 'N');
    EXPECT_FALSE(again.Find(sfMainWindow, 1)); // no binding: no shortcut at all
    EXPECT_EQ(*SelectInteger("select Shortcut from shortcuts where FormID = 1 and ActionID = 24"),
              kShortcutCtrl + kShortcutShift + 'F');
}

TEST(Shortcuts, FormBindingsTakeTheFirstBindingOfEachActionOfThatWindow) {
    test::TTestHome home;
    TDM dm(home.Path());
    TShortcuts keys;
    keys.Clear();
    keys.Add(sfMessageEditor, 4, kShortcutCtrl + 'W');
    keys.Add(sfMessageEditor, 4, kShortcutAlt + 'W'); // later: not the one that counts
    keys.Add(sfMessageEditor, 1, kShortcutCtrl + 0x0D);
    keys.Add(sfMainWindow, 4, kShortcutCtrl + 'Q'); // another window's action of the same number
    keys.Save();

    const auto editor = TShortcuts().FormBindings(sfMessageEditor);
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(editor.at(4), kShortcutCtrl + 'W');
    EXPECT_EQ(editor.at(1), kShortcutCtrl + 0x0D);
    const auto main = TShortcuts().FormBindings(sfMainWindow);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main.at(4), kShortcutCtrl + 'Q');
    EXPECT_TRUE(TShortcuts().FormBindings(sfMessageViewer).empty());
}
