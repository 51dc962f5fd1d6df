#include "lib/pkcs15/model/token_info.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

/// In the order of their context tags.
constexpr Blob PKCS15TokenInfo::*kRecordLengths[] = {
    &PKCS15TokenInfo::oDFRecordLength,  &PKCS15TokenInfo::prKDFRecordLength, &PKCS15TokenInfo::puKDFRecordLength,
    &PKCS15TokenInfo::sKDFRecordLength, &PKCS15TokenInfo::cDFRecordLength,   &PKCS15TokenInfo::dODFRecordLength,
    &PKCS15TokenInfo::aODFRecordLength,
};

}  // namespace

void PKCS15TokenInfo::Import(const Blob& der) {
    Tolerate([&] {
        const BERCoder info = BERCoder::Decode(der);
        if (!IsSequence(info)) return;
        for (const BERCoder& element : info) ImportElement(element);
    });
}

void PKCS15TokenInfo::ImportElement(const BERCoder& element) {
    switch (TagOf(element)) {
        case tag::Sequence:
            for (const BERCoder& environment : element) {
                if (!IsSequence(environment)) continue;
                auto& [number, owner] = seInfo.emplace_back();
                ReadFields(environment, {{tag::Integer, number}, {tag::Oid, owner}});
            }
            break;
        case tag::ContextConstructed(1):
            ImportRecordInfo(element[0]);
            hasRecordInfo = true;
            break;
        case tag::ContextConstructed(2):
            ImportAlgorithms(element);
            break;
        case tag::ContextConstructed(5):
            ReadField(element[0], {{tag::GeneralizedTime, lastUpdate}});
            lastUpdateReference.Import(element[0].Export());
            break;
        default:
            ReadField(element, {{tag::Integer, version},
                                {tag::OctetString, serialNumber},
                                {tag::Utf8String, manufacturerID},
                                {tag::Context(0), label},
                                {tag::BitString, tokenflags},
                                {tag::Context(3), issuerId},
                                {tag::Context(4), holderId},
                                {tag::PrintableString, preferredLanguage}});
    }
}

void PKCS15TokenInfo::ImportRecordInfo(const BERCoder& lengths) {
    uint8_t number = 0;
    for (const auto length : kRecordLengths) ReadFields(lengths, {{tag::Context(number++), this->*length}});
}

void PKCS15TokenInfo::ImportAlgorithms(const BERCoder& algorithms) {
    for (const BERCoder& entry : algorithms) {
        PKCS15AlgorithmInfo info;
        ReadFields(entry, {{tag::Integer, info.reference},
                           {tag::Integer, info.algorithm},
                           {tag::BitString, info.supportedOperations},
                           {tag::Oid, info.objId},
                           {tag::Integer, info.algRef}});
        for (const BERCoder& element : entry) {
            if (TagOf(element) == tag::OctetString || TagOf(element) == tag::Null) info.parameters = element.Export();
        }
        supportedAlgorithms.push_back(std::move(info));
    }
}

Blob PKCS15TokenInfo::Export() const {
    Blob environments;
    for (const auto& [number, owner] : seInfo) {
        environments += Sequence(MakeTLV(tag::Integer, number) + MakeTLV(tag::Oid, owner));
    }
    Blob update = Optional(tag::GeneralizedTime, lastUpdate);
    if (update.empty() && !lastUpdateReference.path.efidOrPath.empty()) update = lastUpdateReference.Export();

    return Sequence(MakeTLV(tag::Integer, version) + MakeTLV(tag::OctetString, serialNumber) +
                    Optional(tag::Utf8String, manufacturerID) + Optional(tag::Context(0), label) +
                    MakeTLV(tag::BitString, tokenflags) + Optional(tag::Sequence, environments) +
                    (hasRecordInfo ? Explicit(1, ExportRecordInfo()) : Blob()) + ExportAlgorithms() +
                    Optional(tag::Context(3), issuerId) + Optional(tag::Context(4), holderId) +
                    Optional(tag::ContextConstructed(5), update) + Optional(tag::PrintableString, preferredLanguage));
}

Blob PKCS15TokenInfo::ExportRecordInfo() const {
    Blob lengths;
    uint8_t number = 0;
    for (const auto length : kRecordLengths) lengths += Optional(tag::Context(number++), this->*length);
    return Sequence(lengths);
}

Blob PKCS15TokenInfo::ExportAlgorithms() const {
    Blob algorithms;
    for (const PKCS15AlgorithmInfo& info : supportedAlgorithms) {
        algorithms +=
            Sequence(MakeTLV(tag::Integer, info.reference) + MakeTLV(tag::Integer, info.algorithm) +
                     BERCoder::Decode(info.parameters).Export() + MakeTLV(tag::BitString, info.supportedOperations) +
                     Optional(tag::Oid, info.objId) + Optional(tag::Integer, info.algRef));
    }
    return Optional(tag::ContextConstructed(2), algorithms);
}

}  // namespace tul
