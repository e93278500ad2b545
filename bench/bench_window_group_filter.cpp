// The subscription window's group list at each key typed in its filter box: 100 000 groups (half of
// them with a description) taken once, then filtered for each prefix of a name as it is typed and
// for each text shortened again. Prints the time of taking the list and of each key.

#include "ui/GroupListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* hierarchies[] = {"alt", "comp", "rec", "sci", "misc", "news", "soc", "talk"};
    std::vector<std::string> names;
    std::unordered_map<std::string, std::string> descriptions;
    for (int i = 0; i < 100000; ++i) {
        std::string name = std::string(hierarchies[i % 8]) + ".topic" + std::to_string(i / 8 % 500) +
                           ".group" + std::to_string(i);
        if (i % 2 == 0) descriptions.emplace(name, "Talk about topic " + std::to_string(i / 8 % 500));
        names.push_back(std::move(name));
    }
    tarnel::ui::TGroupListModel model;
    QElapsedTimer timer;
    timer.start();
    model.SetGroups(names, descriptions);
    std::printf("take %zu groups: %lld ms\n", names.size(), static_cast<long long>(timer.elapsed()));

    const QString typed = "comp.topic42.group9";
    qint64 worst = 0, total = 0;
    for (int length = 1; length <= typed.size(); ++length) {
        timer.restart();
        model.SetFilter(typed.left(length));
        const qint64 ms = timer.elapsed();
        worst = std::max(worst, ms);
        total += ms;
        std::printf("key %2d \"%s\": %6d groups, %lld ms\n", length, qPrintable(typed.left(length)),
                    model.rowCount(), static_cast<long long>(ms));
    }
    for (int length = static_cast<int>(typed.size()) - 1; length >= 0; --length) {
        timer.restart();
        model.SetFilter(typed.left(length));
        const qint64 ms = timer.elapsed();
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("%lld keys: %lld ms in all, the slowest %lld ms\n", static_cast<long long>(typed.size() * 2),
                static_cast<long long>(total), static_cast<long long>(worst));
    return 0;
}
