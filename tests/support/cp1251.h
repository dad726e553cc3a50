#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <string>
#include <string_view>

// Lets tests write their texts readably: UTF-8 in the source, Windows-1251 bytes in the test.
inline std::string Cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline std::string Cp1251(const char *utf8)
{
    return Cp1251(QString::fromUtf8(utf8));
}

inline QString FromCp1251(std::string_view bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// QCOMPARE prints a QByteArray's bytes when the comparison fails; std::string it cannot.
inline QByteArray AsBytes(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

Q_DECLARE_METATYPE(std::string)
