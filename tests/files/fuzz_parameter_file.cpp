// The parameter-file loader on arbitrary bytes: it never crashes, reads nothing outside its input, and never
// accepts a file whose digest line does not match the rest. Every input is also turned into a well-formed
// file (the input as a title, its first bytes as the image), which must load, and must be refused once any
// digested byte is changed.
#include "files/parameter_file.h"
#include "files/st_hash32.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace ppkop;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

QByteArray digestHex(QByteArrayView digested) {
    Block256 d{};
    require(ComputeDigest(reinterpret_cast<const std::uint8_t*>(digested.data()),
                          static_cast<std::int32_t>(digested.size()), d.data()));
    return QByteArray(reinterpret_cast<const char*>(d.data()), 32).toHex().toUpper();
}

// An accepted file must carry, within its text, the digest of all but its last 66 bytes and the image's
// digits; and the image must survive a save and a load.
void checkAccepted(QByteArrayView bytes, const ParameterFileLoad& r) {
    require(bytes.size() >= 77 && bytes.size() <= MaxParameterFileSize);
    const qsizetype ctrlZ = bytes.indexOf('\x1A');
    const QByteArray text = (ctrlZ < 0 ? bytes : bytes.first(ctrlZ)).toByteArray().toUpper();
    require(text.contains(digestHex(bytes.first(bytes.size() - DigestLineSize))));
    const QByteArray image = QByteArray(reinterpret_cast<const char*>(r.image.data()), 7).toHex().toUpper();
    require(text.contains(image) || (r.image[6] == 0 && text.contains(image.left(12))));

    const ParameterFileLoad again = decodeParameterFile(encodeParameterFile(r.image).value());
    require(again.ok() && again.image == r.image);
}

void checkRaw(QByteArrayView bytes) {
    const ParameterFileLoad r = decodeParameterFile(bytes);
    require(r.fault != ParameterFileFault::CannotRead);
    if (bytes.size() > MaxParameterFileSize) {
        require(r.fault == ParameterFileFault::TooLarge);
    }
    if (r.ok()) {
        checkAccepted(bytes, r);
    }
}

void checkBuilt(QByteArrayView input) {
    QByteArray title;
    for (const char c : input) {
        if (c != '\r' && c != '\n' && c != '\x1A') {
            title += c;
        }
    }
    std::array<std::uint8_t, 7> image{};
    for (std::size_t i = 0; i < image.size() && i < static_cast<std::size_t>(input.size()); ++i) {
        image[i] = static_cast<std::uint8_t>(input[static_cast<qsizetype>(i)]);
    }
    const bool twelve = input.size() % 2 == 1;
    if (twelve) {
        image[6] = 0;
    }
    QByteArray digits = QByteArray(reinterpret_cast<const char*>(image.data()), twelve ? 6 : 7).toHex();
    if (input.size() % 3 != 0) {
        digits = digits.toUpper();
    }
    const QByteArray digested = title + "\r\n" + digits + "\r\n";
    const QByteArray file = digested + digestHex(digested) + "\r\n";

    const ParameterFileLoad r = decodeParameterFile(file);
    if (file.size() > MaxParameterFileSize) {
        require(r.fault == ParameterFileFault::TooLarge);
        return;
    }
    require(r.ok() && r.image == image);
    checkAccepted(file, r);

    // Change one digested byte, chosen by the input.
    if (!input.isEmpty()) {
        QByteArray damaged = file;
        const auto at = static_cast<qsizetype>(static_cast<std::uint8_t>(input[0]) * 131u) % digested.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (input[input.size() - 1] | 1));
        require(!decodeParameterFile(damaged).ok());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkRaw(input);
    checkBuilt(input);
    return 0;
}
