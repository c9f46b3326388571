/*
 * Fills tags such as {{Name}} or {{Name[2]}} in a template with the cells of a result.
 * RenderMustache substitutes in plain text; a .docx or .xlsx template is a zip archive, of which
 * one XML part is rendered with escaping while the other entries are copied into a new archive in
 * memory. Both TemplateMerge functions finish the merge before they write, so a bad tag leaves the
 * output as it was. TStoredStream stands apart: it presents a section of another stream with
 * positions counted from the section's start.
 */
#include "core/Mustache.h"

#include "core/DataCore.h"
#include "core/Files.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvik {

namespace {

// Unchanged stretches are copied whole with entities between them: R&D goes out as R, the entity
// and D. Going byte by byte suits UTF-8, whose multi-byte characters contain none of these five
// values.
void AppendEscapedXML(TUTF8& out, std::string_view s) {
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* entity = nullptr;
        switch (s[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            default: continue;
        }
        out.Append(s.substr(run, i - run));
        out.Append(std::string_view(entity));
        run = i + 1;
    }
    out.Append(s.substr(run));
}

// The cell of a tag's name, appended to output; nothing when no row or column fits.
void RenderTag(std::string_view name, size_t tagPos, TTemplateRows& result, TUTF8& output, bool escapeXML) {
    if (name.empty()) return;
    // Name[2] means column Name in the third row, a bare name the first row; text after the ] is
    // ignored. Names must match exactly, case and spaces included, and the first fitting column
    // wins. A malformed index raises even when the result has no rows, while a row past the end
    // leaves the tag empty.
    std::string_view column = name;
    uint32_t row = 0;
    const size_t open = name.find('[');
    if (open != std::string_view::npos) {
        column = name.substr(0, open);
        const size_t close = name.find(']', open + 1);
        if (close == std::string_view::npos)
            throw Exception(Format("Mustache tag array specifier starting at position %d is not terminated", int64_t(tagPos + open)));
        const std::string_view digits = name.substr(open + 1, close - open - 1);
        if (!TryParseCardinal(digits.data(), int32_t(digits.size()), row))
            throw Exception(Format("Mustache tag array specifier starting at position %d is not a positive integer",
                                   int64_t(tagPos + open)));
    }
    if (int64_t(row) >= result.RowCount()) return;
    const int n = result.ColumnCount();
    for (int c = 0; c < n; ++c) {
        if (result.ColumnName(c) != column) continue;
        const std::string text = result.GetText(int64_t(row), c);
        if (escapeXML)
            AppendEscapedXML(output, text);
        else
            output.Append(std::string_view(text));
        return;
    }
}

std::string LowerExtension(const std::string& extension) { return LowerCase(extension); }

// The archive part that holds a template's text, or null for a text template.
const char* FilledPart(const std::string& extension) {
    // Tags in other entries, such as the page headers of a .docx, stay as they are. Markup inside
    // a tag counts as part of its name.
    const std::string ext = LowerExtension(extension);
    if (ext == ".docx") return "word/document.xml";
    if (ext == ".xlsx") return "xl/sharedStrings.xml";
    return nullptr;
}

[[noreturn]] void RaiseZip(zip_error_t* error, const char* what) {
    // The text is copied first because zip_error_fini frees the string behind zip_error_strerror.
    const std::string text = Format("%s: %s", what, zip_error_strerror(error));
    zip_error_fini(error);
    throw Exception(text);
}

[[noreturn]] void RaiseZip(zip_t* archive, const char* what) {
    throw Exception(Format("%s: %s", what, zip_strerror(archive)));
}

struct TZipCloser {
    // zip_discard drops an archive without writing its changes, which suits both the reader and a
    // writer given up after an error.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

std::vector<Byte> ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
    std::vector<Byte> data(static_cast<size_t>(size));
    zip_file_t* f = zip_fopen_index(archive, index, 0);
    if (!f) RaiseZip(archive, "Cannot read template entry");
    const zip_int64_t n = size ? zip_fread(f, data.data(), size) : 0;
    zip_fclose(f);
    if (n < 0 || zip_uint64_t(n) != size) RaiseZip(archive, "Cannot read template entry");
    return data;
}

// The merged archive of a template archive, its filled part rendered from result.
std::vector<Byte> MergeArchive(TTemplateRows& result, const char* part, const std::vector<Byte>& templ) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes with the caller, and libzip makes no copy, so templ must outlive
    // reader.
    zip_source_t* in = zip_source_buffer_create(templ.data(), templ.size(), 0, &error);
    if (!in) RaiseZip(&error, "Invalid template archive");
    TZipHandle reader(zip_open_from_source(in, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!reader) {
        // A successful open hands the source to the archive; after a failed one it still has to be
        // freed here.
        zip_source_free(in);
        RaiseZip(&error, "Invalid template archive");
    }
    const zip_int64_t partIndex = zip_name_locate(reader.get(), part, 0);
    if (partIndex < 0) throw Exception(Format("Template part %s not found", part));
    zip_stat_t st;
    if (zip_stat_index(reader.get(), zip_uint64_t(partIndex), 0, &st) != 0) RaiseZip(reader.get(), "Invalid template archive");
    const std::vector<Byte> partBytes = ReadEntry(reader.get(), zip_uint64_t(partIndex), st.size);
    // Render before anything is written: a tag error leaves no output behind.
    TUTF8 rendered;
    rendered.Init();
    RenderMustache(std::string_view(reinterpret_cast<const char*>(partBytes.data()), partBytes.size()), result, rendered, true);

    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) RaiseZip(&error, "Cannot create archive");
    // The archive takes over one reference and drops it when it closes. The second, held by
    // outHolder, keeps the finished bytes readable after zip_close.
    zip_source_keep(out);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> outHolder(out, zip_source_free);
    TZipHandle writer(zip_open_from_source(out, ZIP_TRUNCATE, &error));
    if (!writer) RaiseZip(&error, "Cannot create archive");

    // Entry data must live until the archive is closed.
    std::vector<std::vector<Byte>> kept;
    const zip_int64_t count = zip_get_num_entries(reader.get(), 0);
    kept.reserve(size_t(count) + 1);
    // Entries are added in the template's order, with the rendered part in its old place.
    for (zip_int64_t i = 0; i < count; ++i) {
        if (zip_stat_index(reader.get(), zip_uint64_t(i), 0, &st) != 0) RaiseZip(reader.get(), "Invalid template archive");
        const std::string name = st.name;
        zip_int64_t added;
        if (!name.empty() && name.back() == '/') {
            added = zip_dir_add(writer.get(), name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            if (i == partIndex)
                kept.emplace_back(rendered.Data(), rendered.Data() + rendered.Size());
            else
                kept.push_back(ReadEntry(reader.get(), zip_uint64_t(i), st.size));
            zip_source_t* data = zip_source_buffer(writer.get(), kept.back().data(), kept.back().size(), 0);
            if (!data) RaiseZip(writer.get(), "Cannot write archive");
            added = zip_file_add(writer.get(), name.c_str(), data, ZIP_FL_ENC_GUESS);
            // A successful zip_file_add takes over the source; after a failed one it is still ours
            // to free.
            if (added < 0) zip_source_free(data);
        }
        if (added < 0) RaiseZip(writer.get(), "Cannot write archive");
        // Entries stored uncompressed in the template stay so, except the filled part; the others
        // are deflated, whatever method the template used.
        const zip_int32_t method = i == partIndex || st.comp_method != ZIP_CM_STORE ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        zip_uint8_t opsys;
        zip_uint32_t attributes;
        if (zip_set_file_compression(writer.get(), zip_uint64_t(added), method, 0) != 0 ||
            zip_file_set_mtime(writer.get(), zip_uint64_t(added), st.mtime, 0) != 0 ||
            zip_file_get_external_attributes(reader.get(), zip_uint64_t(i), 0, &opsys, &attributes) != 0 ||
            zip_file_set_external_attributes(writer.get(), zip_uint64_t(added), 0, opsys, attributes) != 0)
            RaiseZip(writer.get(), "Cannot write archive");
    }
    if (zip_close(writer.get()) != 0) RaiseZip(writer.get(), "Cannot write archive");
    // zip_close has freed the archive, so the handle must let go of it or it would be discarded a
    // second time. After a failed zip_close the archive is still open and the handle discards it.
    writer.release();

    std::vector<Byte> bytes;
    zip_stat_t outStat;
    if (zip_source_stat(out, &outStat) != 0 || zip_source_open(out) != 0) throw Exception("Cannot write archive");
    bytes.resize(size_t(outStat.size));
    const zip_int64_t n = zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    if (n < 0 || size_t(n) != bytes.size()) throw Exception("Cannot write archive");
    return bytes;
}

std::vector<Byte> MergeTemplate(TTemplateRows& result, const std::string& extension, const std::vector<Byte>& templ) {
    if (const char* part = FilledPart(extension)) return MergeArchive(result, part, templ);
    TUTF8 rendered;
    rendered.Init();
    // Plain text takes the cells as they are, without XML escaping.
    RenderMustache(std::string_view(reinterpret_cast<const char*>(templ.data()), templ.size()), result, rendered, false);
    return std::vector<Byte>(rendered.Data(), rendered.Data() + rendered.Size());
}

std::string ExtensionOf(const std::string& fileName) {
    // Looking for both characters keeps a dot in a directory name out: data.d/list has no
    // extension, data.d/list.docx gives .docx, dot included.
    const size_t dot = fileName.find_last_of("./");
    return dot == std::string::npos || fileName[dot] != '.' ? std::string() : fileName.substr(dot);
}

std::vector<Byte> ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    std::vector<Byte> bytes(size_t(file.GetSize()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// Reads errno, so nothing that could change it may run between the failure and this call;
// WriteFileReplacing stores the returned error code there first.
[[noreturn]] void RaiseFile(const char* operation, const std::string& fileName) {
    throw EFCreateError(Format("%s %s: %s", operation, fileName, SysErrorMessage(errno)));
}

// Readers never see a half-written document.
void WriteFileReplacing(const std::string& fileName, const std::vector<Byte>& bytes) {
    if (const int error = files::SafeWriteFile(fileName, bytes.data(), bytes.size())) {
        errno = error;
        RaiseFile("Cannot write file", fileName);
    }
}

// A free name beside the template, claimed by creating it exclusively.
std::string ClaimOutputName(const std::string& templateFileName, const std::string& extension) {
    const std::string base = templateFileName.substr(0, templateFileName.size() - extension.size());
    std::mt19937 rng(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()) ^ uint32_t(::getpid()));
    std::uniform_int_distribution<int> number(100000, 999999);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const std::string name = base + "_" + std::to_string(number(rng)) + extension;
        // O_EXCL makes finding a free name and taking it one step, so two processes cannot claim
        // the same one. From report.docx this may make report_483920.docx; a taken number leads to
        // another try, a different error raises at once. The empty file holds the name until the
        // document replaces it.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) RaiseFile("Cannot create file", name);
    }
    errno = EEXIST;
    RaiseFile("Cannot create file", base + "_NNNNNN" + extension);
}

}  // namespace

// In Hi {{Name}}! the tag starts at 3 and its end is found at 9: the first three characters go
// out, then the cell, and copied becomes 11, where the rest begins. Only the template is scanned,
// so braces in a cell's text stay literal. There are no sections: {{#x}} looks for a column called
// #x. After an error output holds part of the text.
void RenderMustache(std::string_view templ, TTemplateRows& result, TUTF8& output, bool escapeXML) {
    output.Clear();
    size_t copied = 0;
    size_t i = 0;
    while (i + 1 < templ.size()) {
        if (templ[i] != '{' || templ[i + 1] != '{') {
            ++i;
            continue;
        }
        const size_t close = templ.find("}}", i + 2);
        if (close == std::string_view::npos)
            throw Exception(Format("Mustache tag starting at position %d is not terminated", int64_t(i)));
        output.Append(templ.substr(copied, i - copied));
        RenderTag(templ.substr(i + 2, close - i - 2), i, result, output, escapeXML);
        i = copied = close + 2;
    }
    output.Append(templ.substr(copied));
}

void TemplateMerge(TTemplateRows& result, const std::string& extension, TBytesStream& templ, TStream& output) {
    // The template is what lies between the stream's current position and its end.
    const int64_t size = templ.GetSize() - templ.GetPosition();
    std::vector<Byte> bytes(size_t(size > 0 ? size : 0));
    if (!bytes.empty()) templ.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    const std::vector<Byte> merged = MergeTemplate(result, extension, bytes);
    if (!merged.empty()) output.WriteBuffer(merged.data(), int64_t(merged.size()));
}

void TemplateMerge(TTemplateRows& result, const std::string& templateFileName, std::string& outputFileName) {
    const std::string extension = ExtensionOf(templateFileName);
    // Merging comes before a name is claimed, so a template with a bad tag creates no file.
    const std::vector<Byte> merged = MergeTemplate(result, extension, ReadWholeFile(templateFileName));
    if (outputFileName.empty()) {
        outputFileName = ClaimOutputName(templateFileName, extension);
        // When the write fails, the claimed empty file is removed again. On success the caller
        // finds the chosen name in outputFileName.
        TScopeGuard removeOutput([&outputFileName] { ::unlink(outputFileName.c_str()); });
        WriteFileReplacing(outputFileName, merged);
        removeOutput.Dismiss();
        return;
    }
    WriteFileReplacing(outputFileName, merged);
}

// --- TStoredStream ------------------------------------------------------------------------------

TStoredStream::TStoredStream(TStream& stream, int64_t size) : FStream(stream), FPos(stream.GetPosition()), FSize(size) {}

// The position is the one of FStream: reading here moves it, and a seek made there changes what is
// read next here.
int64_t TStoredStream::Read(void* buffer, int64_t count) { return FStream.Read(buffer, count); }

int64_t TStoredStream::Write(const void* buffer, int64_t count) { return FStream.Write(buffer, count); }

// Converts between positions counted from FPos and those of FStream. With FPos 100 and FSize 50,
// seeking 0 from the end goes to 150 in FStream and returns 50.
int64_t TStoredStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning:
            return FStream.Seek(FPos + offset, TSeekOrigin::soBeginning) - FPos;
        case TSeekOrigin::soCurrent:
            return FStream.Seek(offset, TSeekOrigin::soCurrent) - FPos;
        case TSeekOrigin::soEnd:
            return FStream.Seek(FPos + FSize + offset, TSeekOrigin::soBeginning) - FPos;
    }
    return FStream.GetPosition() - FPos;
}

}  // namespace tarvik
