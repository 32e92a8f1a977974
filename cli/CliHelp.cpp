// The --help texts of quillon-cli.
#include "CliArguments.h"

namespace {

// Shared by the commands that talk to a board: config read, write and check, acquire, scan and
// test. It ends with a newline so that a command can add its own options directly below.
// Descriptions start after 17 characters, and added options keep that column.
const char* const LineHelp =
    "  --port P       порт: COM1..COM9, путь устройства (/dev/ttyUSB0) или sim —\n"
    "                 плата-имитатор программы\n"
    "  --baud B       скорость, бит/с: 2400 4800 9600 19200 38400 57600 115200\n"
    "                 (по умолчанию 9600)\n"
    "  --address A    адрес платы 1..127 (по умолчанию 1)\n"
    "  --sleep MS     задержка перед каждым запросом 1..99 мс (по умолчанию 10)\n";

// Has to agree with ExitPass, ExitFailed and ExitError in CliCommands.h. It closes every help text
// below except the one for ports.
const char* const ExitHelp = "Код выхода: 0 — норма, 1 — предел или сравнение не пройдено,\n"
                             "2 — ошибка в командной строке или на линии.\n";

// The ranges are plain text and have to be changed by hand together with the limits the program
// checks. The last line follows from three bytes: 255 * 65536 + 255 * 256 + 255 = 16777215. By the
// byte order in StabilityValue, stability 100000 means 160 in 247, 134 in 248 and 1 in 249.
const char* const RegistersHelp =
    "Регистры (ключ, номер, допустимые значения):\n"
    "  address 240 (1..127), baud_code 241 (0..6), delay 242, gain 243 (0..7),\n"
    "  conversion_rate 244 (0..3), input_buffer 245 (0..1), filtering 246 (0..7),\n"
    "  stability_low 247, stability_middle 248, stability_high 249, diagnostics 250,\n"
    "  user1 251, user2 252, user3 253 (остальные 0..255);\n"
    "  stability — три байта 247..249 одним числом 0..16777215.\n";

// Printed for both config read and config check, since one writes the format the other reads. The
// keys have to match ConfigJson and ParseExpectedConfig. Editing only "stability" in a saved
// document changes nothing in the check; the entries for 247..249 have to be edited. The sample
// agrees with itself: 0x0186A0 is 100000.
const char* const JsonHelp =
    "Формат JSON (его печатает config read --json, его же читает config check --expect):\n"
    "  {\"port\": ..., \"baud\": ..., \"address\": ...,\n"
    "   \"registers\": [{\"register\": 240, \"key\": \"address\", \"name\": \"...\", \"value\": "
    "1},\n"
    "                 ...],\n"
    "   \"stability\": 100000, \"stability_text\": \"0x0186A0 (100000)\"}\n"
    "В ожидаемом наборе сверяются только перечисленные регистры: каждый задан\n"
    "полем \"register\" (240..253) или \"key\" и полем \"value\"; прочие поля не читаются.\n";

// The literals hold Cyrillic text and must reach this function as UTF-8 bytes. Returning a QString
// is also what lets the pieces be joined with +, which two char pointers do not allow.
QString Text(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// Each case returns its whole text, built from its own usage and description plus the shared
// blocks above. There is no default label, so a compiler that checks enum switches can report a
// command left without help.
QString CliHelpText(CliCommand command) {
    switch (command) {
    case CliCommand::Help:
        // This list is fixed text: a new command needs a line here as well as its own case below.
        // Descriptions start after 30 characters, a width set by the longest entry, the one for
        // test, which leaves a single space.
        return Text("quillon-cli — проверка восьмиканальной платы АЦП без окна программы.\n"
                    "\n"
                    "Команды:\n"
                    "  ports                       порты, которые предлагает программа\n"
                    "  config read                 прочитать 14 регистров настройки\n"
                    "  config write ИМЯ=ЗНАЧЕНИЕ…  записать изменённые регистры, как «Запомнить»\n"
                    "  config check --expect ФАЙЛ  сравнить плату с сохранённым набором\n"
                    "  acquire                     опрос, файл данных, статистика и пределы\n"
                    "  scan                        найти плату: все скорости и адреса\n"
                    "  analyse ФАЙЛ                спектр, ОСШ, SINAD, КНИ, ENOB и дрейф файла\n"
                    "  test --plan ПЛАН --serial N испытание платы по плану, протокол в базу\n"
                    "  results                     протоколы испытаний из базы\n"
                    "  export ФАЙЛ --csv CSV       файл данных в CSV для анализа\n"
                    "\n"
                    "quillon-cli КОМАНДА --help — параметры команды.\n") +
               Text(ExitHelp);
    case CliCommand::Ports:
        // The command takes no request, as RunPorts has no parameters, so there are no options to
        // describe. The last port listed, the simulator, is the one that --port sim selects.
        return Text("quillon-cli ports\n"
                    "\n"
                    "Порты в порядке списка программы: имя, устройство, что о нём известно\n"
                    "(USB-переходник: описание, изготовитель, VID:PID), последней — плата-\n"
                    "имитатор. Через табуляцию, по порту в строке.\n");
    case CliCommand::ConfigRead:
        // JsonHelp has to come after the --json line, because that line sends the reader to the
        // format "below".
        return Text("quillon-cli config read --port P [--baud B] [--address A] [--json]\n"
                    "\n"
                    "Читает 14 регистров настройки (240..253) одним блоком и печатает их с\n"
                    "именами и диапазон стабильности сигнала.\n\n") +
               Text(LineHelp) + Text("  --json         вывод в JSON (см. ниже)\n\n") +
               Text(JsonHelp) + Text(ExitHelp);
    case CliCommand::ConfigWrite:
        // The reading comes first because only registers that differ from it are written. After a
        // change of baud_code the next command has to be given the new speed with --baud, since
        // the default stays 9600 whatever the board now uses.
        return Text("quillon-cli config write --port P [--baud B] [--address A] ИМЯ=ЗНАЧЕНИЕ…\n"
                    "\n"
                    "Читает регистры, записывает те, что отличаются от прочитанных, в порядке\n"
                    "окна «Настройка» (адрес последним) и затем команду завершения записи.\n"
                    "Значение вне диапазона параметра — ошибка, на плату ничего не пишется.\n"
                    "Новая скорость действует на плате после команды завершения.\n\n") +
               Text(LineHelp) + Text("\n") + Text(RegistersHelp) + Text(ExitHelp);
    case CliCommand::ConfigCheck:
        // The expected file can be the saved output of config read --json, or a shorter list
        // written by hand, as registers it leaves out are not compared. Differences are a failed
        // comparison, so they give ExitFailed and not ExitError.
        return Text("quillon-cli config check --port P [--baud B] [--address A] --expect ФАЙЛ\n"
                    "\n"
                    "Читает регистры и сравнивает с ожидаемым набором; различия — на stdout,\n"
                    "код 1.\n\n") +
               Text(LineHelp) + Text("  --expect ФАЙЛ  ожидаемый набор в JSON\n\n") +
               Text(JsonHelp) + Text(ExitHelp);
    case CliCommand::Acquire:
        // The run needs one of --count and --seconds; at --rate 10, 600 rows take about as long as
        // 60 seconds. Limits named max fail above their value and those named min fail below it.
        // THD is in decibels and normally negative, so with --max-thd -70 a result of -80 passes
        // and -60 fails. An interrupted run exits with 2 even though its file is whole.
        return Text("quillon-cli acquire --port P [--baud B] [--address A] --rate N\n"
                    "                    (--count N | --seconds S) [--shift S] [--out ФАЙЛ]\n"
                    "                    [--time] [--timeout S] [--json] [пределы]\n"
                    "\n"
                    "Опрашивает плату с заданной частотой, как «Пуск», пишет строки в файл\n"
                    "данных (формат *.quil) по мере прихода, в конце печатает статистику\n"
                    "каналов (как окно статистики) и проверяет пределы. Ctrl+C завершает\n"
                    "опрос: файл остаётся целым, код выхода 2.\n\n") +
               Text(LineHelp) +
               Text("  --rate N       опросов в секунду 1..50 (по умолчанию 10)\n"
                    "  --count N      сколько строк принять\n"
                    "  --seconds S    сколько секунд опрашивать\n"
                    "  --shift S      поразрядный сдвиг 0..8 (по умолчанию 0)\n"
                    "  --out ФАЙЛ     файл данных; существующий перезаписывается\n"
                    "  --time         десятым числом строки — время её прихода, с от начала\n"
                    "                 опроса (шесть знаков после точки)\n"
                    "  --timeout S    плата молчит S секунд — опрос прекращается, код 2\n"
                    "                 (по умолчанию 5)\n"
                    "  --json         статистика и пределы в JSON\n"
                    "Пределы (по всем каналам или по --channels):\n"
                    "  --max-noise X            СКО не больше X\n"
                    "  --max-range X            размах не больше X\n"
                    "  --min-effective-bits X   эффективных разрядов не меньше X\n"
                    "  --min-noise-free-bits X  разрядов без шума не меньше X\n"
                    "  --min-snr X              ОСШ синуса не меньше X дБ\n"
                    "  --min-sinad X            SINAD не меньше X дБ\n"
                    "  --max-thd X              КНИ (гармоники 2..9) не больше X дБ\n"
                    "  --min-enob X             ENOB по SINAD не меньше X разрядов\n"
                    "  --channels 1,2,…         каналы, к которым относятся пределы\n") +
               Text(ExitHelp);
    case CliCommand::Analyse:
        // Works on a file alone, so LineHelp is absent and the poll rate has to be given for
        // results in hertz or seconds. Worked values for the formulas: a SINAD of 98.08 dB gives
        // (98.08 - 1.76) / 6.02 = 16 bits, and full scale is 8388608 codes at shift 0 but 32768 at
        // shift 8. Aliasing matters for the harmonics: at 10 Hz polling, the third harmonic of a 2
        // Hz tone lies at 6 Hz and shows up at 4 Hz.
        return Text("quillon-cli analyse ФАЙЛ [--rate ГЦ] [--shift S] [--window ОКНО] [--json]\n"
                    "\n"
                    "Спектр каждого канала файла данных (вся запись, окно по умолчанию\n"
                    "blackman-harris) и по нему синусоидальный тест: частота и амплитуда\n"
                    "основного тона, ОСШ, SINAD, КНИ (гармоники 2..9, с учётом наложения),\n"
                    "SFDR, ENOB = (SINAD − 1,76) / 6,02; ENOB подгонки синуса по четырём\n"
                    "параметрам; средняя плотность шума; девиация Аллана на τ = 1, 2, 4, …\n"
                    "периодам опроса до трети записи. Нет значения — «—» и причина.\n\n"
                    "  --rate ГЦ      частота опроса, с которой снят файл; без неё частоты\n"
                    "                 в бинах, плотности шума и τ нет\n"
                    "  --shift S      поразрядный сдвиг 0..8: полная шкала 2^(23−S) кодов\n"
                    "  --window ОКНО  blackman-harris, hann, flat-top или rectangular\n"
                    "  --json         в JSON: fundamental_hz, amplitude_dbfs, snr_db, sinad_db,\n"
                    "                 thd_db, sfdr_db, enob, fit_enob, noise_density (null и\n"
                    "                 причина в reasons, если нет), allan — [[tau_s, adev], …]\n") +
               Text(ExitHelp);
    case CliCommand::Export:
        // RunExport takes the scales from the program's saved settings, which is why the text
        // refers to a window for them and offers no option to enter them. It returns only ExitPass
        // or ExitError, so status 1 from the shared exit text does not occur here.
        return Text("quillon-cli export ФАЙЛ --csv CSV [--scaled] [--shift S]\n"
                    "\n"
                    "Файл данных (или журнал опроса) в CSV: строка заголовка\n"
                    "sample,time_s,<каналы с единицами>, затем строка на точку; дробная часть\n"
                    "через точку при любом языке системы. time_s — время прихода строки, с от\n"
                    "начала опроса, если файл его хранит (журнал, acquire --time), иначе\n"
                    "пусто. CSV пишется целиком или не пишется: прежний файл остаётся.\n\n"
                    "  --csv CSV      куда писать CSV\n"
                    "  --scaled       значения в единицах масштаба каналов, заданного в\n"
                    "                 окне «Масштаб каналов», а не в кодах\n"
                    "  --shift S      поразрядный сдвиг 0..8, с которым снят файл\n") +
               Text(ExitHelp);
    case CliCommand::Scan:
        // Here --baud and --address set where the search begins and do not narrow it; left out,
        // they are 9600 and 1 as LineHelp says. Seven speeds and 127 addresses make 889 pairs, so
        // a good first guess together with --first can save most of the wait.
        return Text("quillon-cli scan --port P [--baud B] [--address A] [--first]\n"
                    "\n"
                    "Ищет плату, как окно поиска: каждая скорость списка и каждый адрес\n"
                    "1..127, сначала --baud и --address. Найденные — на stdout: скорость и\n"
                    "адрес через табуляцию. Не найдено ни одной — код 1.\n\n") +
               Text(LineHelp) + Text("  --first        остановиться на первой найденной плате\n") +
               Text(ExitHelp);
    case CliCommand::Test:
        // The limits come from the plan, so none of the limit options of acquire are listed.
        // Failed limits go to the standard error, which keeps the standard output parseable with
        // --json. --db and --no-db exclude each other. A record that could not reach its server
        // waits for the --push described under results.
        return Text("quillon-cli test --plan ПЛАН.json --serial НОМЕР --port P [--baud B]\n"
                    "                 [--address A] [--out ФАЙЛ] [--record ФАЙЛ] [--junit ФАЙЛ]\n"
                    "                 [--operator ИМЯ] [--station ИМЯ] [--db БАЗА | --no-db]\n"
                    "                 [--json]\n"
                    "\n"
                    "Испытание платы по плану: записывает и сверяет настройку плана, опрашивает\n"
                    "плату, как acquire, и проверяет пределы плана на каждом канале. Протокол\n"
                    "(номер платы, план и его SHA-256, версия, оператор, стенд, линия, время\n"
                    "UTC, все измерения с пределами и итог) уходит в базу результатов.\n"
                    "Каждый непройденный предел — отдельная строка на stderr.\n\n") +
               Text(LineHelp) +
               Text(
                   "  --plan ФАЙЛ    план испытания (JSON, см. README)\n"
                   "  --serial N     серийный номер платы\n"
                   "  --out ФАЙЛ     файл данных опроса\n"
                   "  --record ФАЙЛ  протокол в JSON\n"
                   "  --junit ФАЙЛ   протокол в JUnit XML\n"
                   "  --operator И   оператор (по умолчанию пользователь)\n"
                   "  --station И    стенд (по умолчанию имя компьютера)\n"
                   "  --db БАЗА      файл SQLite или postgresql://…; по умолчанию\n"
                   "                 $QUILLON_RESULTS_DB или results.sqlite в папке данных;\n"
                   "                 сервер недоступен — протокол ждёт в очереди (results --push)\n"
                   "  --no-db        протокол только в файлы\n"
                   "  --json         протокол в JSON на stdout\n") +
               Text(ExitHelp);
    case CliCommand::Results:
        // --push is a form of its own without --db, because each queued record already belongs to
        // a particular database. Times are UTC, so a local time has to be converted before it is
        // given to --since.
        return Text("quillon-cli results [--serial N] [--since ДАТА] [--db БАЗА] [--json]\n"
                    "quillon-cli results --push\n"
                    "\n"
                    "Протоколы испытаний из базы по времени начала: начало (UTC), номер платы,\n"
                    "итог, план, стенд, оператор, непройдено/измерений, id — через табуляцию.\n"
                    "--since: дата или время ISO 8601 (UTC). --push отправляет протоколы из\n"
                    "очереди в базы, для которых они записаны; код 2, если что-то осталось.\n") +
               Text(ExitHelp);
    }
    // Reached only with a value that matches no case above; the caller then gets an empty string.
    return {};
}
