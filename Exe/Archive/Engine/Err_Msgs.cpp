/*
 * Turns message numbers into texts and system write errors into message numbers. The texts sit in
 * one compile-time table that a binary search reads, so its order is a condition of correct
 * lookups and is checked while compiling. A failed write travels in two steps: WriteFailureCode
 * picks a number from the errno value, and MessageText or LoadStr later finds the text for that
 * number. Nothing here changes at run time, so the functions share only constant data and can be
 * called in any order.
 */
#include "Exe/Archive/Engine/Err_Msgs.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "Platform/FileSystem.h"

namespace {

// Sorted by number; every number has exactly one text.
constexpr std::array kMessages = std::to_array<TEngineMessage>({
    {25101, "64비트 헤더"},
    {25102, "32비트 헤더"},
    {25103, "Error loading libunacev2.so..."},
    {25104, "Unable to read archive file list"},
    {25106, "읽기 전용 파일입니다"},
    {25107, "숨기기 속성 파일입니다"},
    {25108, "시스템 파일입니다."},
    {25109, "FIFO, 소켓, 장치 파일은 압축 파일에 넣을 수 없습니다."},
    {25110, "디렉토리입니다."},
    {25111, "이름이 너무 길어 CAB 파일에 넣을 수 없습니다."},
    {25112, "VolumeID입니다."},
    {25113, "Invalid file attribute"},
    {25114, "파일의 헤더가 손상되었습니다."},
    {25115, "잘못된 오프셋이 발견되었습니다."},
    {25116, "손상된 블럭이 발견되었습니다."},
    {25117, "파일이 너무 커서 이 형식의 압축 파일에 넣을 수 없습니다. 큰 파일은 ZIP 형식으로 압축하십시오."},
    {25118, "파일이 너무 많아 CAB 파일 하나에 넣을 수 없습니다. 65,535개가 넘는 파일은 ZIP 형식으로 압축하십시오."},
    {25119, "이 형식의 압축 파일에는 패스워드를 걸 수 없습니다. 패스워드가 필요하면 ZIP 형식으로 압축하십시오."},
    {25120, "허프만코드가 손상되었습니다."},
    {25121, "손상된 코드가발견되었습니다."},
    {25122, "코멘트 헤더가 손상되었습니다."},
    {25123, "시작 라인이 없습니다."},
    {25124, "설명이 너무 깁니다. ZIP 파일의 설명은 65,534바이트(한글은 한 글자에 2바이트)까지 저장할 수 있습니다."},
    {25125, "설명이 너무 깁니다. ZIP 파일 안의 파일 설명은 65,535바이트(한글은 한 글자에 2바이트)까지 저장할 수 있습니다."},
    {25126, "설명이 너무 깁니다. ZIP 파일의 설명은 65,534바이트(UTF-8로 저장되어 한글은 한 글자에 3바이트)까지 저장할 수 있습니다."},
    {25127, "설명이 너무 깁니다. ZIP 파일 안의 파일 설명은 65,535바이트(UTF-8로 저장되어 한글은 한 글자에 3바이트)까지 저장할 수 있습니다."},
    {25134, "비트수가 올바르지 않습니다."},
    {25135, "Broken multi-volume chain"},
    {25136, "파일에 쓰는중 오류가 발생했습니다."},
    {25137, "Unsupported file attrib for overwrite"},
    {25140, "Cabinets in the set do not have the same reserved space"},
    {25142, "파일을 닫는 중 오류가 발생했습니다."},
    {25144, "Incomplete code set"},
    {25145, "Invalid commandline param(s)"},
    {25146, "Corrupt input"},
    {25150, "디렉토리를 만드는 중 오류가 발생했습니다. 대상 경로가 꽉 찾거나 쓰기금지가 되어있는지 확인하십시오."},
    {25151, "손상된 파일입니다."},
    {25152, "File contains invalid decode tree"},
    {25153, "압축 풀기를 할 수 없습니다."},
    {25154, "Error writing spanned-disk label"},
    {25155, "Disks contains neither label nor serial numbers to compare"},
    {25156, "Not enough disk space"},
    {25157, "디렉토리를 생성할 수 없습니다."},
    {25158, "디렉토리리가 없습니다."},
    {25159, "Invalid directory... defaulting to current"},
    {25160, "디스크가 꽉 찾습니다."},
    {25170, "드라이브에 접근할수 없습니다."},
    {25171, "directory is write protected"},
    {25172, "디스크에 쓰기 방지가 설정되어있어서 쓸 수 없습니다."},
    {25173, "끝부분을 찾을 수 없습니다."},
    {25176, "Unexpected end of file"},
    {25177, "Unexpected end of line"},
    {25178, "EOL not found"},
    {25179, "EOF not found"},
    {25180, "파일 삭제 중 오류가 발생했습니다."},
    {25190, "명령 실행 오류"},
    {25191, "같은 파일명 입니다."},
    {25192, "파일을 찾을 수 없습니다."},
    {25193, "File size different"},
    {25194, "FileSize exceeds OS's support"},
    {25230, "Warning, unknown flags"},
    {25232, "Flat ScrollBar requires COMCTL32.dll version 4.71 or above."},
    {25235, "파일을 열 수 없습니다."},
    {25236, "파일을 읽는 중 오류가 발생했습니다."},
    {25237, "파일 생성중 오류가 발생했습니다."},
    {25238, "헤더에 오류가 있습니다."},
    {25239, "헤더에 오류가 있습니다."},
    {25240, "Unexpected line break"},
    {25241, "Line found before 'BEGIN'"},
    {25242, "Skipped illegal char"},
    {25243, "Index out of bounds"},
    {25244, "Invalid or unsupported archive type for this operation"},
    {25245, "파일명을 알 수 없습니다."},
    {25246, "Invalid length in send_bits"},
    {25247, "Inconsistent bit counts - gencodes"},
    {25248, "길이를 알 수 없습니다."},
    {25249, "Inconsistant local header"},
    {25250, "Insufficient lookahead"},
    {25251, "최대 볼륨은 999까지입니다."},
    {25253, "메모리가 부족합니다."},
    {25254, "내부오류가 발생하였습니다."},
    {25255, "내부오류가 발생하였습니다."},
    {25256, "Max file size exceeded"},
    {25258, "내부오류가 발생하였습니다."},
    {25259, "파일의 헤더가 없습니다."},
    {25260, "libunrar35.so 파일을 찾을 수 없습니다."},
    {25261, "libcabinet.so 파일을 찾을 수 없습니다."},
    {25262, "libunacev2.so 파일을 찾을 수 없습니다."},
    {25265, "Multi-Part GZIP files not supported"},
    {25266, "Too many nested dirs"},
    {25267, "Nothing to decode"},
    {25268, "Password not assigned"},
    {25270, "Password, but no encryption method"},
    {25272, "Nothing to do"},
    {25274, "Access permissions"},
    {25275, "Registry permissions denied"},
    {25277, "Required event not assigned"},
    {25278, "Required property not assigned"},
    {25280, "Open quote, but no close quote"},
    {25281, "Open paran, but no close paran"},
    {25290, "패스워드가 설정되어 있습니다."},
    {25293, "Seek error"},
    {25294, "Ambiguous Shannon-Fano decode tree encountered"},
    {25295, "바탕화면 폴더가 아닙니다."},
    {25296, "Error getting SHGetSpecialFolderLocation"},
    {25297, "Error getting Shell memory allocator"},
    {25298, "Size to small"},
    {25299, "FileSize not support for this format"},
    {25303, "Illegal text for search mode"},
    {25305, "내부오류가 발생하였습니다."},
    {25310, "Stream read/write error"},
    {25324, "Streaming not supported with this archive type"},
    {25325, "Hardware does not support high performance timing"},
    {25326, "지원되지 않는 압축 형식입니다."},
    {25327, "Unsupported password encryption"},
    {25328, "알 수 없는 파일 형식입니다."},
    {25329, "지원되지 않는 버전입니다."},
    {25350, "Error updating archive"},
    {25351, "다른 작업이 먼저 압축 파일을 바꾸었습니다. 이 작업의 결과는 저장하지 않았습니다."},
    {25352, "데이터 뒤에 크기를 적은 항목이 있어 자동 풀림 파일을 만들 수 없습니다. 압축을 풀어 다시 압축하십시오."},
    {25353, "앞 CAB 파일에서 이어지는 파일이라 앞 CAB 파일이 있어야 풀 수 있습니다."},
    {25354, "저장이나 Deflate가 아닌 방식으로 압축한 항목이 있어 자동 풀림 파일을 만들 수 없습니다. 저장이나 Deflate 방식으로 다시 압축하십시오."},
    {25355, "알 수 없는 오류가 발생했습니다."},
    {25356, "쓰기 권한이 없어서 쓸 수 없습니다. 폴더나 파일이 쓰기금지가 되어있는지 확인하십시오."},
    {25357, "패스워드가 일치하지 않거나 손상된 파일입니다."},
    {25358, "이름이 너무 길어 이 시스템에서 파일을 만들 수 없습니다."},
    {25359, "이 형식의 압축 파일은 만들 수 없습니다."},
    {25360, "파일 목록이 앞 볼륨에서 시작되는 분할 압축 파일이라 바꿀 수 없습니다."},
    {25402, "버전 에러"},
    {25443, "사용자가 취소했습니다."},
    {25446, "Volume is out of sequence"},
    {25450, "Requires Win32 api"},
    {25901, "Extraction of this cabinet requires first disk of set"},
    {25902, "이전 볼륨"},
    {25903, "다음 볼륨"},
    {25904, "CAB파일은 이 설정을 할 수 없습니다."},
    {25905, "첫번째 파일이 있는 디스크를 삽입하여 주십시오"},
    {25906, "마지막 파일이 있는 디스크를 삽입하여 주십시오"},
    {26000, "All_files (*.*)|*.*"},
    {26001, "ALL Archives |*.ace;*.arc;*.arj;*.bh;*.cab;*.enc;*.exe;*.gz;*.ha;*.jar;*.lha;*.lzh;"
            "*.mbf;*.mim;*.pak;*.pk3;*.pk_;*.rar;*.tar;*.tgz;*.uue;*.xxe;*.z;*.zip;*.zoo"},
    {26002, "Executables (*.exe)"},
    {26517, "패스워드가 일치하지 않습니다."},
    {26522, "패스워드가 일치하지 않습니다."},
    {26800, "Skipped File"},
    {26859, "실행할 수 없습니다."},
    {26899, "디렉토리가 없습니다. 새로 만드시겠습니까?"},
});

// Compares each row with the one before it, which is why the loop starts at 1. Using >= rejects
// equal neighbours as well as falling ones: a second 25106 after the first would fail just as
// 25107 followed by 25106 would. Gaps are fine, as between 25104 and 25106.
constexpr bool IsStrictlySorted() {
  for (size_t i = 1; i < kMessages.size(); ++i)
    if (kMessages[i - 1].Number >= kMessages[i].Number) return false;
  return true;
}
// Stops the build when a new row is put in the wrong place; without it the binary search could
// miss numbers that are in the table. It looks at the order alone: an E_ constant in the header
// that has no row still compiles, and its text then comes back empty.
static_assert(IsStrictlySorted(), "the message table must be sorted by number without repeats");

}  // namespace

// The view returned points into a string literal, so it stays valid for the whole run and needs no
// copy. For a number without a row it is a default view whose data() is null, so test empty()
// before handing data() to a C function.
std::string_view MessageText(int32_t number) {
  // Finds the first row whose number is not below the one asked for, in about eight comparisons.
  // That row is only a candidate: 25105 has no row, so the search stops at 25106.
  const auto* it = std::lower_bound(kMessages.begin(), kMessages.end(), number,
                                    [](const TEngineMessage& m, int32_t n) { return m.Number < n; });
  // The end test must come first, because a number above the last row, such as 30000, gives end(),
  // which must not be dereferenced. The second test turns away near hits: 25105 landing on 25106,
  // or 0 landing on the first row, 25101.
  if (it == kMessages.end() || it->Number != number) return {};
  return it->Text;
}

// Copies the text into a string of its own, which the caller may extend or change. An unknown
// number gives an empty string, not an error, so a message built from it simply lacks that part.
std::string LoadStr(int32_t number) { return std::string(MessageText(number)); }

// Takes an errno value as an argument and does not read errno itself, so the caller must save it
// before another call can overwrite it. The result is a message number to pass on to MessageText
// or LoadStr.
int32_t WriteFailureCode(int error) {
  // The platform layer decides which errors mean a full disk, and its answer goes before the tests
  // below.
  if (Platform::IsDiskFull(error)) return E_DISK_FULL;
  if (error == EROFS) return E_WRITE_PROTECTED;
  // Both permission errors share one message: EACCES and EPERM each give 25356, while a read-only
  // file system has already left with 25172. Whatever matches none of the tests becomes the
  // general 25136.
  if (error == EACCES || error == EPERM) return E_NO_WRITE_PERMISSION;
  return E_WRITE_ERROR;
}
