#pragma once

#include "cp1251.h"

#include <QTest>

#include <string>

// The run command's enabling rule as one table, for the model and for the
// window, which keeps its own running answer as the input is edited. Each
// row pastes a text (Windows-1251 bytes) into the input, then deletes its
// last characters one by one; the input is what remains.
inline void AddRunRuleRows()
{
    QTest::addColumn<std::string>("pasted");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<std::string>("key");
    QTest::addColumn<bool>("enabled");

    std::string blanks;
    for (int b = 0; b <= 32; ++b)
        blanks += static_cast<char>(b);
    const std::string k("k");

    QTest::newRow("nothing") << std::string() << 0 << std::string() << false;
    QTest::newRow("text without key") << std::string("a") << 0 << std::string() << false;
    QTest::newRow("key without text") << std::string() << 0 << k << false;
    QTest::newRow("spaces, tabs, line breaks") << std::string(" \t\r\n \r\n") << 0 << k << false;
    QTest::newRow("every byte 0 to 32") << blanks << 0 << k << false;
    QTest::newRow("byte 33") << std::string("!") << 0 << k << true;
    QTest::newRow("no-break space is not blank") << std::string("\xA0") << 0 << k << true;
    QTest::newRow("blanks around a letter") << std::string(" \r\na\t") << 0 << k << true;
    QTest::newRow("digits only") << std::string("12") << 0 << k << true;
    QTest::newRow("key of one space") << std::string("a") << 0 << std::string(" ") << true;
    QTest::newRow("deleted back to blanks") << std::string(" \r\nab") << 2 << k << false;
    QTest::newRow("deleted back to control bytes") << std::string("\x01\x1F" "x") << 1 << k << false;
    QTest::newRow("deleted back to a no-break space") << std::string(" \xA0z") << 1 << k << true;
    QTest::newRow("blanks deleted after a letter") << std::string("a \t") << 2 << k << true;
}
