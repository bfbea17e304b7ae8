/*
 * Reads the picture size, profile and level out of H.264 bytes without decoding a picture.
 * FindH264Format unwraps a transport stream into its video payload if needed, cuts out the first
 * sequence parameter set and walks its fields. One Bits reader is handed through the Read and Skip
 * helpers, which must run in bitstream order because each starts where the previous one stopped.
 * Running out of data latches a flag in that reader, so the sizes may be used only after the flag
 * is tested.
 */
#include "wireless/stream/H264Format.h"

#include <vector>

namespace {

constexpr size_t kTsPacket = 188;
constexpr std::uint8_t kSyncByte = 0x47;
constexpr int kSequenceParameterSet = 7;

// The payloads of the video PES of a transport stream, PES headers left out.
std::vector<std::uint8_t> VideoElementaryStream(const std::uint8_t* bytes, size_t size)
{
    std::vector<std::uint8_t> stream;
    int videoPid = -1;
    for (size_t at = 0; at + kTsPacket <= size; at += kTsPacket) {
        const std::uint8_t* p = bytes + at;
        if (p[0] != kSyncByte || !(p[3] & 0x10))
            continue;
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        // Payload follows the 4-byte header and, if present, the adaptation field: a length byte
        // plus that many bytes, so p[4] = 7 gives start 12.
        size_t start = 4 + ((p[3] & 0x20) ? 1 + size_t{p[4]} : 0);
        if (start >= kTsPacket)
            continue;
        const bool unitStart = p[1] & 0x40;
        if (unitStart && start + 9 <= kTsPacket && p[start] == 0 && p[start + 1] == 0 && p[start + 2] == 1 &&
            (p[start + 3] & 0xF0) == 0xE0) {
            // Until a video PES start sets this, -1 matches no PID, so leading fragments are
            // dropped.
            videoPid = pid;
            // Skips the 9 fixed header bytes and the optional ones the ninth counts. That count
            // comes from the stream, so without the bound below the insert could get a reversed
            // range.
            start += 9 + size_t{p[start + 8]};
            if (start > kTsPacket)
                continue;
        } else if (pid != videoPid) {
            continue;
        }
        stream.insert(stream.end(), p + start, p + kTsPacket);
    }
    return stream;
}

// The bytes of the first sequence parameter set's NAL unit after its header,
// emulation prevention bytes removed.
std::vector<std::uint8_t> SequenceParameterSet(const std::vector<std::uint8_t>& stream)
{
    // A four-byte start code matches too, through its last three bytes.
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1 ||
            (stream[i + 3] & 0x1F) != kSequenceParameterSet)
            continue;
        std::vector<std::uint8_t> rbsp;
        int zeros = 0;
        for (size_t j = i + 4; j < stream.size(); ++j) {
            const std::uint8_t b = stream[j];
            if (zeros >= 2 && b == 1)
                break; // the next start code
            // 00 00 03 01 becomes 00 00 01. The count restarts, so zeros after the removed byte
            // begin a new run.
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            rbsp.push_back(b);
        }
        return rbsp;
    }
    return {};
}

// Reads the most significant bit first. It keeps a reference, so the vector must outlive it; past
// the end, bits come back as 0 and failed_ stays set.
class Bits {
public:
    explicit Bits(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Failed() const { return failed_; }
    std::uint32_t Bit()
    {
        if (at_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const std::uint32_t bit = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
        ++at_;
        return bit;
    }
    std::uint32_t Read(int count)
    {
        std::uint32_t value = 0;
        while (count-- > 0)
            value = value << 1 | Bit();
        return value;
    }
    // Exp-Golomb, unsigned.
    std::uint32_t Ue()
    {
        // Counts zeros up to the first 1 bit, then reads as many bits: 00101 gives zeros = 2 and 3
        // + 1 = 4. The limit of 31 keeps the shift and the sum within 32 bits.
        int zeros = 0;
        while (!failed_ && Bit() == 0)
            if (++zeros > 31)
                failed_ = true;
        return failed_ ? 0 : ((1u << zeros) - 1) + Read(zeros);
    }
    void Se() { Ue(); }

private:
    const std::vector<std::uint8_t>& bytes_;
    size_t at_ = 0;
    bool failed_ = false;
};

void SkipScalingList(Bits& bits, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && !bits.Failed(); ++j) {
        if (next != 0) {
            // The signed delta taken modulo 256, in unsigned arithmetic: a
            // hostile code may be far outside the delta's range.
            const std::uint32_t code = bits.Ue();
            // Odd codes are positive, even ones negative: 1, 2, 3 give 1, -1, 2. From last = 8,
            // code 16 gives next = 0, after which the list holds no more codes.
            const std::uint32_t delta = (code & 1) ? code / 2 + 1 : 0u - code / 2;
            next = static_cast<int>((static_cast<std::uint32_t>(last) + delta) & 0xFF);
        }
        last = next == 0 ? last : next;
    }
}

bool HasChromaFormat(std::uint32_t profile)
{
    for (const std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == p)
            return true;
    return false;
}

// The chroma format of a sequence parameter set, read with what follows
// it up to log2_max_frame_num (only the high profiles carry it).
struct ChromaFormat {
    std::uint32_t chroma = 1;
    bool separatePlanes = false;
};

ChromaFormat ReadChromaFormat(Bits& bits, std::uint32_t profileIdc)
{
    ChromaFormat format;
    // Reading these fields for another profile would shift every later one; the default of 1
    // (4:2:0) stands instead.
    if (!HasChromaFormat(profileIdc))
        return format;
    format.chroma = bits.Ue();
    if (format.chroma == 3)
        format.separatePlanes = bits.Bit();
    bits.Ue(); // bit depths
    bits.Ue();
    bits.Bit();
    if (bits.Bit()) // scaling matrices
        for (int i = 0; i < (format.chroma != 3 ? 8 : 12); ++i)
            if (bits.Bit())
                SkipScalingList(bits, i < 6 ? 16 : 64);
    return format;
}

// From log2_max_frame_num_minus4 to the picture order count's fields.
void SkipPictureOrder(Bits& bits)
{
    bits.Ue(); // log2_max_frame_num_minus4
    const std::uint32_t orderType = bits.Ue();
    if (orderType == 0) {
        bits.Ue();
    } else if (orderType == 1) {
        bits.Bit();
        bits.Se();
        bits.Se();
        const std::uint32_t cycle = bits.Ue();
        // The count comes from the stream and may be near 2^32; the failure test ends the loop
        // once the data runs out.
        for (std::uint32_t i = 0; i < cycle && !bits.Failed(); ++i)
            bits.Se();
    }
}

// The coded picture's size and its cropping, from max_num_ref_frames on.
struct CodedSize {
    std::uint32_t widthInMacroblocks = 0;
    std::uint32_t heightInMapUnits = 0;
    std::uint32_t frameMacroblocksOnly = 0;
    std::uint32_t crop[4] = {};
};

CodedSize ReadCodedSize(Bits& bits)
{
    CodedSize size;
    bits.Ue(); // max_num_ref_frames
    bits.Bit();
    size.widthInMacroblocks = bits.Ue() + 1;
    size.heightInMapUnits = bits.Ue() + 1;
    size.frameMacroblocksOnly = bits.Bit();
    if (!size.frameMacroblocksOnly)
        bits.Bit();
    bits.Bit(); // direct_8x8_inference_flag
    if (bits.Bit())
        for (std::uint32_t& side : size.crop)
            side = bits.Ue();
    return size;
}

// The picture's width and height once cropped; false when the cropping
// takes all of it.
bool CroppedSize(const CodedSize& size, const ChromaFormat& chroma, WDH264Format& format)
{
    // Crop offsets count chroma samples, and rows of both fields when frames may be interlaced.
    // For 1920x1080 in 4:2:0 frames, 120 x 68 macroblocks give 1920x1088, and a bottom offset of 4
    // times cropY 2 removes 8 rows.
    const bool subsampled = chroma.chroma != 0 && !chroma.separatePlanes;
    const std::uint32_t cropX = subsampled && chroma.chroma != 3 ? 2 : 1;
    const std::uint32_t cropY = (subsampled && chroma.chroma == 1 ? 2 : 1) * (2 - size.frameMacroblocksOnly);
    // The caller has already limited both counts to 1024, so these products fit in 32 bits.
    const std::uint32_t width = size.widthInMacroblocks * 16;
    const std::uint32_t height = (2 - size.frameMacroblocksOnly) * size.heightInMapUnits * 16;
    // In 64 bits: crop offsets are read from the stream and may be huge.
    const std::uint64_t cropWidth = (std::uint64_t{size.crop[0]} + size.crop[1]) * cropX;
    const std::uint64_t cropHeight = (std::uint64_t{size.crop[2]} + size.crop[3]) * cropY;
    if (cropWidth >= width || cropHeight >= height)
        return false;
    format.width = width - static_cast<std::uint32_t>(cropWidth);
    format.height = height - static_cast<std::uint32_t>(cropHeight);
    return true;
}

} // namespace

std::optional<WDH264Format> FindH264Format(const std::uint8_t* bytes, size_t size)
{
    if (!bytes || size == 0)
        return std::nullopt;
    // Annex B data begins with a zero byte, so a first byte of 0x47 is enough to tell a transport
    // stream.
    const std::vector<std::uint8_t> stream =
        bytes[0] == kSyncByte ? VideoElementaryStream(bytes, size) : std::vector<std::uint8_t>(bytes, bytes + size);
    const std::vector<std::uint8_t> sps = SequenceParameterSet(stream);
    if (sps.empty())
        return std::nullopt;
    Bits bits(sps);
    WDH264Format format;
    format.profileIdc = bits.Read(8);
    bits.Read(8); // constraint flags
    format.levelIdc = bits.Read(8);
    bits.Ue(); // seq_parameter_set_id
    const ChromaFormat chroma = ReadChromaFormat(bits, format.profileIdc);
    SkipPictureOrder(bits);
    const CodedSize coded = ReadCodedSize(bits);
    constexpr std::uint32_t kMaxMacroblocks = 1024; // 16384 pixels a side
    // Must come before CroppedSize: after a failed read the fields hold zeros or partial values
    // that could pass for a size.
    if (bits.Failed() || coded.widthInMacroblocks > kMaxMacroblocks || coded.heightInMapUnits > kMaxMacroblocks)
        return std::nullopt;
    if (!CroppedSize(coded, chroma, format))
        return std::nullopt;
    return format;
}
