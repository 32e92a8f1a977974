/*
 * Turns the bytes of a JSON test plan into a TestPlan, or into one line of text saying what is
 * wrong with them. ParseTestPlan calls ReadPlan, which checks the top level and passes the config,
 * acquisition and limits values to a reader each; these fill one shared plan through helpers that
 * check type and range. The first fault throws a PlanError through Refuse and ends the reading,
 * and ParseTestPlan turns it into the error text, so no half-filled plan gets out.
 */
#include "TestPlan.h"

#include "PlanFigures.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace {

constexpr int MaxRate = 50;
constexpr int MaxShift = 8;
constexpr long long MaxCount = 1'000'000;
constexpr double MaxSeconds = 7.0 * 24 * 3600;
constexpr double MaxTimeoutS = 3600.0;

// Carries the finished message from the point of refusal up to ParseTestPlan. It stays in this
// anonymous namespace, so callers see a TestPlanParse and never this exception.
struct PlanError {
    QString text;
};

// Never returns, and the checks below rely on that: the code after a refused condition may assume
// the condition is false, as when `figure` is dereferenced after its null check.
[[noreturn]] void Refuse(const QString& key, const QString& why) {
    // Both texts go in with one arg call, so a "%1" inside a key taken from the plan is not
    // replaced in turn.
    throw PlanError{QStringLiteral("%1: %2").arg(key, why)};
}

// Refuses the first key that is not in `known`. An empty `where` means the top level, so the key
// is named bare; otherwise it gets its path, as in "acquisition.rat".
void OnlyKeys(const QJsonObject& object, const QString& where, const QStringList& known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key())) {
            Refuse(
                where.isEmpty() ? it.key() : where + QLatin1Char('.') + it.key(),
                QStringLiteral("неизвестный ключ (есть %1)").arg(known.join(QStringLiteral(", "))));
        }
    }
}

// Both bounds are inclusive. A key that is absent arrives as an undefined value, which is not a
// number, so it is refused here too; optional keys must be tested with contains() first.
double NumberAt(const QJsonValue& value, const QString& key, double lo, double hi) {
    if (!value.isDouble()) {
        Refuse(key, QStringLiteral("нужно число"));
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < lo || number > hi) {
        Refuse(key, QStringLiteral("нужно число от %1 до %2").arg(lo).arg(hi));
    }
    return number;
}

// The range is checked before the cast, so the conversion to long long cannot overflow. A whole
// number written as 5.0 passes, while 5.5 is refused.
long long WholeAt(const QJsonValue& value, const QString& key, long long lo, long long hi) {
    const double number = NumberAt(value, key, double(lo), double(hi));
    if (number != std::floor(number)) {
        Refuse(key, QStringLiteral("нужно целое число от %1 до %2").arg(lo).arg(hi));
    }
    return static_cast<long long>(number);
}

// An absent key is refused with the same message as a wrong type, which is what makes name, figure
// and unit mandatory. An empty string is accepted here.
QString StringAt(const QJsonValue& value, const QString& key) {
    if (!value.isString()) {
        Refuse(key, QStringLiteral("нужна строка"));
    }
    return value.toString();
}

void ReadAcquisition(const QJsonValue& value, TestPlan& plan) {
    const QString where = QStringLiteral("acquisition");
    if (!value.isObject()) {
        Refuse(where, QStringLiteral("нужен объект"));
    }
    const QJsonObject object = value.toObject();
    OnlyKeys(object, where,
             {QStringLiteral("rate"), QStringLiteral("count"), QStringLiteral("seconds"),
              QStringLiteral("shift"), QStringLiteral("timeout")});
    // Rate, shift and timeout are optional: when a key is absent the default from TestPlan stays,
    // such as 10 for the rate.
    if (object.contains(QLatin1String("rate"))) {
        plan.rate = int(
            WholeAt(object[QLatin1String("rate")], where + QStringLiteral(".rate"), 1, MaxRate));
    }
    if (object.contains(QLatin1String("shift"))) {
        plan.shift = int(
            WholeAt(object[QLatin1String("shift")], where + QStringLiteral(".shift"), 0, MaxShift));
    }
    if (object.contains(QLatin1String("timeout"))) {
        plan.timeoutS = NumberAt(object[QLatin1String("timeout")],
                                 where + QStringLiteral(".timeout"), 0.1, MaxTimeoutS);
    }
    const bool count = object.contains(QLatin1String("count"));
    const bool seconds = object.contains(QLatin1String("seconds"));
    // Equal flags mean that both keys are present or both absent, and either case is refused. The
    // key not given leaves its field at 0, and the lowest accepted values are 1 and 0.001, so
    // exactly one of count and seconds is above zero afterwards.
    if (count == seconds) {
        Refuse(where, QStringLiteral("нужен ровно один из ключей count и seconds"));
    }
    if (count) {
        plan.count =
            WholeAt(object[QLatin1String("count")], where + QStringLiteral(".count"), 1, MaxCount);
    } else {
        plan.seconds = NumberAt(object[QLatin1String("seconds")],
                                where + QStringLiteral(".seconds"), 0.001, MaxSeconds);
    }
}

// Register keys are not compared with any list here; what is checked is the form of each value.
void ReadConfig(const QJsonValue& value, TestPlan& plan) {
    if (!value.isObject()) {
        Refuse(QStringLiteral("config"), QStringLiteral("нужен объект {\"КЛЮЧ\": значение}"));
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = QStringLiteral("config.") + it.key();
        if (it->isDouble()) {
            // A number must be whole and within 0..255, and is kept as decimal text: 16 becomes
            // "16". A string is kept exactly as written, with no range check.
            plan.config.emplace_back(it.key(), QString::number(WholeAt(*it, key, 0, 255)));
        } else if (it->isString()) {
            plan.config.emplace_back(it.key(), it->toString());
        } else {
            Refuse(key, QStringLiteral("нужно число или строка"));
        }
    }
}

std::vector<int> ChannelsAt(const QJsonValue& value, const QString& key) {
    // An absent key means the same as "all", so a limit without channels covers all eight.
    if (value.isUndefined() || (value.isString() && value.toString() == QLatin1String("all"))) {
        return {1, 2, 3, 4, 5, 6, 7, 8};
    }
    if (!value.isArray() || value.toArray().isEmpty()) {
        Refuse(key, QStringLiteral("нужен список номеров каналов 1..8 или \"all\""));
    }
    std::vector<int> channels;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const int channel = int(WholeAt(array[i], QStringLiteral("%1[%2]").arg(key).arg(i), 1, 8));
        // A repeated number is refused here, so [1, 2, 1] is reported at the channels key rather
        // than later as a limit set twice.
        if (std::find(channels.begin(), channels.end(), channel) != channels.end()) {
            Refuse(key, QStringLiteral("канал %1 назван дважды").arg(channel));
        }
        channels.push_back(channel);
    }
    return channels;
}

// Expands each entry into one PlanLimit per channel, so readers of plan.limits need not know about
// channel lists. An empty list is accepted and gives a plan without limits.
void ReadLimits(const QJsonValue& value, TestPlan& plan) {
    if (!value.isArray()) {
        Refuse(QStringLiteral("limits"), QStringLiteral("нужен список пределов"));
    }
    const QJsonArray array = value.toArray();
    // Lives across all entries, so a clash between two separate entries is found as well as one
    // within an entry.
    QSet<QString> seen;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("limits[%1]").arg(i);
        if (!array[i].isObject()) {
            Refuse(where, QStringLiteral("нужен объект"));
        }
        const QJsonObject object = array[i].toObject();
        OnlyKeys(object, where,
                 {QStringLiteral("figure"), QStringLiteral("channels"), QStringLiteral("low"),
                  QStringLiteral("high"), QStringLiteral("unit")});
        const QString name =
            StringAt(object[QLatin1String("figure")], where + QStringLiteral(".figure"));
        const PlanFigure* figure = FindPlanFigure(name);
        if (figure == nullptr) {
            Refuse(where + QStringLiteral(".figure"),
                   QStringLiteral("нет величины \"%1\" (есть %2)")
                       .arg(name, PlanFigureNames().join(QStringLiteral(", "))));
        }
        const QString unit =
            StringAt(object[QLatin1String("unit")], where + QStringLiteral(".unit"));
        // The unit is compared, not converted: the plan must repeat the figure's own unit exactly,
        // so limits written for another scale are refused.
        if (unit != figure->unit) {
            Refuse(where + QStringLiteral(".unit"),
                   QStringLiteral("%1 измеряется в \"%2\", а не \"%3\"")
                       .arg(name, figure->unit, unit));
        }
        PlanLimit limit;
        limit.figure = name;
        limit.unit = unit;
        // Wide enough to leave the limit practically unbounded while NumberAt still checks its
        // type and that it is finite.
        const double big = 1e300;
        if (object.contains(QLatin1String("low"))) {
            limit.low =
                NumberAt(object[QLatin1String("low")], where + QStringLiteral(".low"), -big, big);
        }
        if (object.contains(QLatin1String("high"))) {
            limit.high =
                NumberAt(object[QLatin1String("high")], where + QStringLiteral(".high"), -big, big);
        }
        // An entry with neither limit is refused; one alone is enough and leaves the other side
        // open.
        if (!limit.low && !limit.high) {
            Refuse(where, QStringLiteral("нужен хотя бы один из ключей low и high"));
        }
        // Equal limits are allowed and accept that single value.
        if (limit.low && limit.high && *limit.low > *limit.high) {
            Refuse(where + QStringLiteral(".low"),
                   QStringLiteral("нижний предел %1 больше верхнего %2")
                       .arg(*limit.low)
                       .arg(*limit.high));
        }
        for (const int channel :
             ChannelsAt(object[QLatin1String("channels")], where + QStringLiteral(".channels"))) {
            // For example, "std" on channels [1, 2] adds "1/std" and "2/std"; a later entry for
            // "std" on channel 2 is then refused, even with other limits.
            const QString id = QStringLiteral("%1/%2").arg(channel).arg(name);
            if (seen.contains(id)) {
                Refuse(where,
                       QStringLiteral("предел на %1 канала %2 уже задан").arg(name).arg(channel));
            }
            seen.insert(id);
            // The same `limit` is copied for each channel with just the channel changed.
            limit.channel = channel;
            plan.limits.push_back(limit);
        }
    }
}

TestPlan ReadPlan(const QByteArray& document) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        Refuse(QStringLiteral("JSON"),
               QStringLiteral("%1 (байт %2)").arg(parseError.errorString()).arg(parseError.offset));
    }
    if (!json.isObject()) {
        Refuse(QStringLiteral("план"), QStringLiteral("нужен объект JSON"));
    }
    const QJsonObject object = json.object();
    OnlyKeys(object, {},
             {QStringLiteral("schema"), QStringLiteral("name"), QStringLiteral("config"),
              QStringLiteral("acquisition"), QStringLiteral("limits")});
    // Tested apart from the value so that a missing key gets its own message, not the one about a
    // wrong type.
    if (!object.contains(QLatin1String("schema"))) {
        Refuse(QStringLiteral("schema"),
               QStringLiteral("нет ключа (нужно %1)").arg(TestPlanSchema));
    }
    if (WholeAt(object[QLatin1String("schema")], QStringLiteral("schema"), 1, 1'000'000) !=
        TestPlanSchema) {
        Refuse(QStringLiteral("schema"),
               QStringLiteral("версия плана не поддерживается (нужно %1)").arg(TestPlanSchema));
    }
    TestPlan plan;
    plan.name = StringAt(object[QLatin1String("name")], QStringLiteral("name"));
    // Trimming serves the check alone; the name is stored with its spaces.
    if (plan.name.trimmed().isEmpty()) {
        Refuse(QStringLiteral("name"), QStringLiteral("пустое имя плана"));
    }
    if (object.contains(QLatin1String("config"))) {
        ReadConfig(object[QLatin1String("config")], plan);
    }
    if (!object.contains(QLatin1String("acquisition"))) {
        Refuse(QStringLiteral("acquisition"), QStringLiteral("нет ключа"));
    }
    ReadAcquisition(object[QLatin1String("acquisition")], plan);
    if (!object.contains(QLatin1String("limits"))) {
        Refuse(QStringLiteral("limits"), QStringLiteral("нет ключа"));
    }
    ReadLimits(object[QLatin1String("limits")], plan);
    // Taken over the raw bytes, not the parsed values, so a change of spacing or key order gives
    // another hash though the plan means the same.
    plan.hash =
        QString::fromLatin1(QCryptographicHash::hash(document, QCryptographicHash::Sha256).toHex());
    return plan;
}

} // namespace

// Looks each figure up by name on every call, stopping at the first spectral one. Limits is a
// public field that need not have come from the parser, so an unknown name is skipped instead of
// dereferenced; with no limits the answer is false.
bool TestPlan::anySpectral() const {
    for (const PlanLimit& limit : limits) {
        const PlanFigure* figure = FindPlanFigure(limit.figure);
        if (figure != nullptr && figure->spectral) {
            return true;
        }
    }
    return false;
}

// Exactly one side of the result is filled: the plan with an empty error, or no plan and the
// message. Other exceptions, such as a failed allocation, pass through to the caller.
TestPlanParse ParseTestPlan(const QByteArray& document) {
    try {
        return {ReadPlan(document), {}};
    } catch (const PlanError& error) {
        return {std::nullopt, error.text};
    }
}
