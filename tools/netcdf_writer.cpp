// The NetCDF-4 file of ravel export.
#include "netcdf_writer.h"

#include <hdf5.h>
#include <libdeflate.h>
#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace ravel_cli {
namespace {

// Used on both ways of writing: by netCDF's own deflate filter and by the workers' libdeflate
// compressor. Inflating does not depend on the level, so the two need not produce the same bytes.
constexpr int kDeflateLevel = 1;  // after the shuffle
// Chunks of scans compressed or being compressed while the next one fills.
constexpr std::size_t kSlabsInFlight = 2;

// Set when closing a file fails and not cleared here. It is shared by all writers because the HDF5
// library's state belongs to the process, and atomic so that any thread may ask.
std::atomic<bool> shutdown_unsafe{false};

// Any type other than kFloat32 counts as an 8-byte double. nc_type_of must make the same choice,
// because the slab bytes go to the library uninterpreted.
std::size_t type_size(cf::Type type) { return type == cf::Type::kFloat32 ? 4 : 8; }
nc_type nc_type_of(cf::Type type) { return type == cf::Type::kFloat32 ? NC_FLOAT : NC_DOUBLE; }

// Writes bytes of fill values of a type.
void fill_with(std::vector<unsigned char> *bytes, cf::Type type) {
    // The fill is narrowed to float first, so its bytes equal the fill value that define() sets on
    // the variable. memcpy avoids treating a byte buffer as an array of floats.
    if (type == cf::Type::kFloat32) {
        const auto fill = static_cast<float>(cf::kFillValue);
        for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) std::memcpy(&(*bytes)[i], &fill, 4);
    } else {
        const double fill = cf::kFillValue;
        for (std::size_t i = 0; i + 8 <= bytes->size(); i += 8) std::memcpy(&(*bytes)[i], &fill, 8);
    }
}

// A fixed set of worker threads that run jobs in the order given.
class WorkerPool {
  public:
    // The threads start in the constructor body, when every member is initialised, including
    // stopping_, which is declared after workers_.
    explicit WorkerPool(unsigned count) {
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
    }
    // Jobs still queued are run before the threads end, since work() returns only on an empty
    // queue. The flag is set under the mutex so that a worker about to sleep cannot miss it, and
    // the lock is released before joining because the workers need it to leave.
    ~WorkerPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &worker : workers_) worker.join();
    }
    // The threads hold a pointer to this object, so it must not be copied.
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues a job and returns a future for its result; an exception thrown by the job comes out
    // of the future's get(). The task sits behind a shared_ptr because std::function needs
    // something copyable and packaged_task can only be moved.
    std::future<std::vector<unsigned char>> run(std::function<std::vector<unsigned char>()> job) {
        auto task =
            std::make_shared<std::packaged_task<std::vector<unsigned char>()>>(std::move(job));
        std::future<std::vector<unsigned char>> result = task->get_future();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.emplace_back([task] { (*task)(); });
        }
        // Notified after the lock is released, so the woken worker does not block on it at once.
        wake_.notify_one();
        return result;
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The condition covers spurious wake-ups as well as jobs queued before this worker
                // began to wait.
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // An empty queue at this point means the pool is stopping; remaining jobs are
                // finished first, so each future gets its result.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Run outside the lock, or the workers would compress one at a time.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

// A worker's deflate compressor (libdeflate, whole buffers at once) and
// scratch buffers, kept across its chunks so that the threads do not grow
// the heap chunk by chunk.
struct Compressor {
    // Null when the allocation fails; compress_chunk tests for that before each use.
    libdeflate_compressor *deflater = libdeflate_alloc_compressor(kDeflateLevel);
    std::vector<unsigned char> shuffled;
    std::vector<unsigned char> packed;
    // Has to be spelled out, because declaring the deleted copy constructor removes the implicit
    // default one.
    Compressor() = default;
    ~Compressor() {
        if (deflater != nullptr) libdeflate_free_compressor(deflater);
    }
    // A copy would free the same deflater twice.
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;
};

// One chunk as HDF5 stores it with the shuffle and deflate filters: the
// shuffled bytes as one zlib stream, which HDF5's deflate filter inflates
// with zlib.  Empty when it cannot be made.
std::vector<unsigned char> compress_chunk(const unsigned char *data, std::size_t size,
                                          std::size_t element) {
    // One per worker thread, freed when the thread ends. A libdeflate compressor must not be used
    // by two threads at the same time.
    thread_local Compressor compressor;
    // An empty result is an unambiguous sign of failure, since a zlib stream has at least its
    // header; write_front() turns it into an error.
    if (compressor.deflater == nullptr) return {};
    compressor.shuffled.resize(size);
    shuffle_bytes(data, size, element, compressor.shuffled.data());
    // The bound is the worst case for this size, so even data that does not shrink fits.
    compressor.packed.resize(libdeflate_zlib_compress_bound(compressor.deflater, size));
    const std::size_t length =
        libdeflate_zlib_compress(compressor.deflater, compressor.shuffled.data(), size,
                                 compressor.packed.data(), compressor.packed.size());
    if (length == 0) return {};
    // Copies out only the bytes used and leaves the scratch buffer its capacity for the next
    // chunk.
    return {compressor.packed.begin(),
            compressor.packed.begin() + static_cast<std::ptrdiff_t>(length)};
}

// A chunk of scans handed to the workers, written in order once they are done.
struct PendingChunk {
    // Index into layout.variables, and equally into datasets.
    std::size_t variable;
    // Position of the chunk's first element, counted in elements and not in chunks, with one entry
    // per dimension.
    std::vector<hsize_t> offset;
    std::future<std::vector<unsigned char>> packed;
};

// One flushed slab in the direct path. The buffers are the raw bytes that the jobs read, and the
// chunks stand in the order in which they will be written.
struct PendingSlab {
    std::vector<std::shared_ptr<std::vector<unsigned char>>> buffers;
    std::vector<PendingChunk> chunks;
};

}  // namespace

bool hdf5_shutdown_unsafe() { return shutdown_unsafe.load(); }

// Collects the first byte of every element, then the second, and so on, which puts similar bytes
// side by side for deflate. Two 4-byte elements a0 a1 a2 a3 b0 b1 b2 b3 become a0 b0 a1 b1 a2 b2
// a3 b3. The buffers must not overlap.
void shuffle_bytes(const unsigned char *in, std::size_t size, std::size_t element,
                   unsigned char *out) {
    // Single bytes have nothing to regroup; the test also keeps a zero element out of the division
    // below.
    if (element <= 1) {
        std::memcpy(out, in, size);
        return;
    }
    const std::size_t count = size / element;
    for (std::size_t k = 0; k < element; ++k) {
        unsigned char *to = out + k * count;
        for (std::size_t i = 0; i < count; ++i) to[i] = in[i * element + k];
    }
    // Bytes after the last whole element are copied unchanged: with size 10 and element 4, count
    // is 2 and the last 2 bytes follow as they are.
    const std::size_t whole = count * element;
    std::memcpy(out + whole, in + whole, size - whole);
}

// State of one output file. The direct way defines the file through netCDF, closes it, reopens it
// with HDF5 to store chunks compressed by the workers, and returns to netCDF for the closing
// attributes; the plain way keeps the netCDF file open and lets the library compress. Both gather
// scans in slab, and the first failure stops further writing.
struct NetcdfWriter::Impl {
    // path is what gets opened; shown is the name used in error messages.
    std::string path;
    std::string shown;
    cf::Layout layout;
    bool direct = true;

    // Negative whenever no netCDF file is open, which is what close_netcdf() tests.
    int nc = -1;
    int status = NC_NOERR;
    std::string hdf5_failure;
    // var_ids, ranges, slab and datasets all use the index of layout.variables.
    std::vector<int> var_ids;
    std::vector<cf::Range> ranges;

    // The chunk of scans being filled: per variable along scan, its bytes
    // in the chunk's order ([scan][value], radiance [band][scan][pixel]
    // with the bands padded to whole chunks of bands).
    int first = 0;
    // Scans in the slab so far; first is the scan number of its first row, so the next scan to
    // arrive is first + count.
    int count = 0;
    // Null for variables without a scan dimension. Shared, because compression jobs may still read
    // a slab after a new one has replaced it.
    std::vector<std::shared_ptr<std::vector<unsigned char>>> slab;

    hid_t file = -1;
    std::vector<hid_t> datasets;
    std::unique_ptr<WorkerPool> pool;
    // Oldest slab at the front.
    std::deque<PendingSlab> pending;

    bool ok() const { return status == NC_NOERR && hdf5_failure.empty(); }
    // Keeps the first error, since later ones are often only its consequences.
    void check(int result) {
        if (status == NC_NOERR && result != NC_NOERR) status = result;
    }
    std::string message() const {
        return "cannot write " + shown + ": " +
               (status != NC_NOERR ? std::string(nc_strerror(status)) : hdf5_failure);
    }

    // Variables over bands alone are written in full by define(), so the loops over scans skip
    // them.
    bool along_scan(const cf::Variable &variable) const {
        return variable.shape != cf::Shape::kBands;
    }
    // Rounds up to whole chunks: 425 bands in chunks of 32 give (425 + 31) / 32 = 14 chunks, so
    // 448 bands.
    std::size_t padded_bands() const {
        const auto cb = static_cast<std::size_t>(layout.chunk_bands);
        return (static_cast<std::size_t>(layout.bands) + cb - 1) / cb * cb;
    }
    // Bytes of one scan of a variable in the slab, and of the slab.
    std::size_t slab_bytes(const cf::Variable &variable) const {
        // The cube uses the padded band count because HDF5 stores chunks at full size, even where
        // they reach past the edge of the dataset.
        const std::size_t scan_values =
            variable.shape == cf::Shape::kCube
                ? padded_bands() * static_cast<std::size_t>(layout.pixels)
                : cf::values_per_scan(layout, variable);
        return scan_values * static_cast<std::size_t>(layout.chunk_scans) *
               type_size(variable.type);
    }
    // Allocates new buffers rather than clearing the old ones, which the workers may still be
    // reading. Filling them in advance leaves fill values in the padded bands and in the unused
    // scans of a last, partial chunk.
    void new_slab() {
        slab.assign(layout.variables.size(), nullptr);
        for (std::size_t v = 0; v < layout.variables.size(); ++v) {
            const cf::Variable &variable = layout.variables[v];
            if (!along_scan(variable)) continue;
            auto bytes = std::make_shared<std::vector<unsigned char>>(slab_bytes(variable));
            fill_with(bytes.get(), variable.type);
            slab[v] = std::move(bytes);
        }
    }

    // Numbers are stored in the type passed in, so a float variable gets float attributes. Does
    // nothing after a failure, which also matters for the id: a variable that was not created has
    // id -1, the value of NC_GLOBAL.
    void put_attribute(int var, const cf::Attribute &attribute, cf::Type type) {
        if (!ok()) return;
        if (attribute.is_text) {
            check(nc_put_att_text(nc, var, attribute.name.c_str(), attribute.text.size(),
                                  attribute.text.c_str()));
        } else if (type == cf::Type::kFloat32) {
            std::vector<float> values(attribute.numbers.begin(), attribute.numbers.end());
            check(nc_put_att_float(nc, var, attribute.name.c_str(), NC_FLOAT, values.size(),
                                   values.data()));
        } else {
            check(nc_put_att_double(nc, var, attribute.name.c_str(), NC_DOUBLE,
                                    attribute.numbers.size(), attribute.numbers.data()));
        }
    }

    void define(const FlightLine &line) {
        // NC_CLOBBER replaces a file that already exists at this path.
        check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc));
        if (!ok()) {
            // Without a created file there is no id that a later close could use.
            nc = -1;
            return;
        }
        int dim_wave = -1, dim_scan = -1, dim_pixel = -1;
        check(
            nc_def_dim(nc, cf::kDimWavelength, static_cast<std::size_t>(layout.bands), &dim_wave));
        check(nc_def_dim(nc, cf::kDimScan, static_cast<std::size_t>(layout.scans), &dim_scan));
        check(nc_def_dim(nc, cf::kDimPixel, static_cast<std::size_t>(layout.pixels), &dim_pixel));
        var_ids.assign(layout.variables.size(), -1);
        for (std::size_t v = 0; v < layout.variables.size() && ok(); ++v) {
            const cf::Variable &variable = layout.variables[v];
            std::vector<int> dims;
            switch (variable.shape) {
                case cf::Shape::kBands:
                    dims = {dim_wave};
                    break;
                case cf::Shape::kScans:
                    dims = {dim_scan};
                    break;
                case cf::Shape::kGrid:
                    dims = {dim_scan, dim_pixel};
                    break;
                case cf::Shape::kCube:
                    // The slab order, the chunk offsets and the start arrays of flush_plain() all
                    // rely on this order of dimensions.
                    dims = {dim_wave, dim_scan, dim_pixel};
                    break;
            }
            int var = -1;
            check(nc_def_var(nc, variable.name.c_str(), nc_type_of(variable.type),
                             static_cast<int>(dims.size()), dims.data(), &var));
            if (!ok()) return;
            var_ids[v] = var;
            if (along_scan(variable)) {
                const std::vector<std::size_t> chunks = cf::chunk_lengths(layout, variable.shape);
                check(nc_def_var_chunking(nc, var, NC_CHUNKED, chunks.data()));
                // Shuffle on, deflate on. The direct way needs this too: it records in the file
                // which filters a reader has to undo, and compress_chunk() applies the same two in
                // the same order.
                check(nc_def_var_deflate(nc, var, 1, 1, kDeflateLevel));
                if (!direct) {
                    // Every chunk is written once, whole or (the last scans)
                    // in a few pieces in order: a cache of one chunk of scans
                    // keeps the memory from growing with the flight line.
                    check(nc_set_var_chunk_cache(nc, var, 2 * slab_bytes(variable), 1009, 1.0f));
                }
            }
            if (variable.fill) {
                if (variable.type == cf::Type::kFloat32) {
                    const auto fill = static_cast<float>(cf::kFillValue);
                    check(nc_def_var_fill(nc, var, NC_FILL, &fill));
                } else {
                    const double fill = cf::kFillValue;
                    check(nc_def_var_fill(nc, var, NC_FILL, &fill));
                }
            } else {
                // Turns prefilling off, so the library does not write values that would only be
                // overwritten.
                check(nc_def_var_fill(nc, var, NC_NOFILL, nullptr));
            }
            for (const cf::Attribute &attribute : variable.attributes) {
                put_attribute(var, attribute, variable.type);
            }
        }
        if (ok() && !layout.grid_mapping.empty()) {
            // The grid mapping holds its attributes only, no value.
            int var = -1;
            check(nc_def_var(nc, layout.grid_mapping.c_str(), NC_INT, 0, nullptr, &var));
            for (const cf::Attribute &attribute : layout.grid_mapping_attributes) {
                put_attribute(var, attribute, cf::Type::kFloat64);
            }
        }
        for (const cf::Attribute &attribute : layout.globals) {
            put_attribute(NC_GLOBAL, attribute, cf::Type::kFloat64);
        }
        // Ends the definitions; the values are written after this.
        if (ok()) check(nc_enddef(nc));
        // Band variables do not depend on any scan, so they are complete before the first one
        // arrives. The library converts the doubles to the variable's own type.
        for (std::size_t v = 0; v < layout.variables.size() && ok(); ++v) {
            const cf::Variable &variable = layout.variables[v];
            if (along_scan(variable)) continue;
            const std::vector<double> values = cf::band_values(line, variable);
            check(nc_put_var_double(nc, var_ids[v], values.data()));
        }
    }

    // Closes the netCDF file; a failed close leaves HDF5 holding it.
    void close_netcdf() {
        // Makes a second call harmless, as when the destructor runs after finish().
        if (nc < 0) return;
        const int result = nc_close(nc);
        nc = -1;
        if (result != NC_NOERR) shutdown_unsafe = true;
        check(result);
    }

    void open_hdf5() {
        // Stops HDF5 from printing its error stack; failures are reported through hdf5_failure
        // instead.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        if (file < 0) {
            hdf5_failure = "HDF5 cannot reopen it";
            return;
        }
        datasets.assign(layout.variables.size(), -1);
        for (std::size_t v = 0; v < layout.variables.size(); ++v) {
            if (!along_scan(layout.variables[v])) continue;
            // A netCDF-4 variable in the root group is an HDF5 dataset of the same name.
            datasets[v] = H5Dopen2(file, ("/" + layout.variables[v].name).c_str(), H5P_DEFAULT);
            if (datasets[v] < 0) {
                hdf5_failure = "HDF5 cannot open " + layout.variables[v].name;
                // Datasets opened so far stay in the list, and close_hdf5() releases them.
                return;
            }
        }
        // hardware_concurrency() may return 0 when the number is unknown. The result stays between
        // 1 and 16: 0 gives 1, 8 gives 8, 64 gives 16.
        const unsigned cores = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
        pool = std::make_unique<WorkerPool>(cores);
    }

    // The pool goes first, since its destructor waits for the jobs; the datasets go before the
    // file, which HDF5 keeps open while ids into it remain. Slabs still pending are dropped here,
    // so finish() writes them beforehand.
    void close_hdf5() {
        pool.reset();
        pending.clear();
        for (hid_t &dataset : datasets) {
            if (dataset >= 0) H5Dclose(dataset);
            dataset = -1;
        }
        if (file >= 0) {
            if (H5Fclose(file) < 0) {
                shutdown_unsafe = true;
                if (hdf5_failure.empty()) hdf5_failure = "HDF5 cannot close it";
            }
            file = -1;
        }
    }

    // Writes the oldest chunk of scans that the workers compressed.
    void write_front() {
        PendingSlab slab_done = std::move(pending.front());
        pending.pop_front();
        for (PendingChunk &chunk : slab_done.chunks) {
            // Waits until the worker is done. Only compression happens in the workers; the HDF5
            // calls stay on the calling thread and keep the order of the queue.
            const std::vector<unsigned char> packed = chunk.packed.get();
            if (!ok()) continue;
            if (packed.empty()) {
                hdf5_failure = "cannot compress a chunk";
                continue;
            }
            // Stores the bytes as they are, past HDF5's filters; the mask 0 says that no filter
            // was skipped, so readers undo both.
            if (H5Dwrite_chunk(datasets[chunk.variable], H5P_DEFAULT, 0, chunk.offset.data(),
                               packed.size(), packed.data()) < 0) {
                hdf5_failure = "HDF5 cannot write a chunk";
            }
        }
    }

    void flush_direct() {
        PendingSlab next;
        // A multiple of chunk_scans, because only the last slab is flushed before it is full; HDF5
        // requires chunk offsets to lie on chunk boundaries.
        const auto first_scan = static_cast<hsize_t>(first);
        for (std::size_t v = 0; v < layout.variables.size(); ++v) {
            const cf::Variable &variable = layout.variables[v];
            if (!along_scan(variable)) continue;
            std::shared_ptr<std::vector<unsigned char>> bytes = slab[v];
            next.buffers.push_back(bytes);
            const std::size_t element = type_size(variable.type);
            if (variable.shape == cf::Shape::kCube) {
                // Chunks of bands in the slab, a division without remainder thanks to the padding.
                const std::size_t groups =
                    padded_bands() / static_cast<std::size_t>(layout.chunk_bands);
                const std::size_t size = bytes->size() / groups;
                for (std::size_t g = 0; g < groups; ++g) {
                    // A bare pointer into the buffer, valid during the job because the lambda also
                    // holds its own shared_ptr to the bytes.
                    const unsigned char *data = bytes->data() + g * size;
                    // The offset is band, scan, pixel: with 32 bands to a chunk, group 2 starts at
                    // band 64. The pixel offset is 0 because a chunk spans the full width.
                    next.chunks.push_back(
                        {v,
                         {static_cast<hsize_t>(g) * static_cast<hsize_t>(layout.chunk_bands),
                          first_scan, 0},
                         pool->run([bytes, data, size, element] {
                             return compress_chunk(data, size, element);
                         })});
                }
            } else {
                // These variables have no band dimension, so the whole buffer is one chunk; a grid
                // adds a pixel offset of 0.
                std::vector<hsize_t> offset = {first_scan};
                if (variable.shape == cf::Shape::kGrid) offset.push_back(0);
                next.chunks.push_back({v, offset, pool->run([bytes, element] {
                                           return compress_chunk(bytes->data(), bytes->size(),
                                                                 element);
                                       })});
            }
        }
        // More than kSlabsInFlight slabs waiting makes the caller write the oldest, pausing for
        // its workers if need be, which bounds the memory held.
        pending.push_back(std::move(next));
        while (pending.size() > kSlabsInFlight) write_front();
    }

    // Writes only the count scans really present, not the fill values after them, and leaves
    // shuffling and deflating to the library.
    void flush_plain() {
        const auto start_scan = static_cast<std::size_t>(first);
        const auto scans = static_cast<std::size_t>(count);
        const auto pixels = static_cast<std::size_t>(layout.pixels);
        for (std::size_t v = 0; v < layout.variables.size() && ok(); ++v) {
            const cf::Variable &variable = layout.variables[v];
            if (!along_scan(variable)) continue;
            const unsigned char *bytes = slab[v]->data();
            if (variable.shape == cf::Shape::kScans) {
                const std::size_t start[1] = {start_scan};
                const std::size_t size[1] = {scans};
                // The untyped call takes the bytes as being in the variable's own type already.
                check(nc_put_vara(nc, var_ids[v], start, size, bytes));
            } else if (variable.shape == cf::Shape::kGrid) {
                const std::size_t start[2] = {start_scan, 0};
                const std::size_t size[2] = {scans, pixels};
                check(nc_put_vara(nc, var_ids[v], start, size, bytes));
            } else {
                // Distance between bands in the slab. It uses chunk_scans and not count, because
                // the slab is laid out for a full chunk even when partly filled; the 4 requires a
                // cube of floats.
                const std::size_t band_bytes =
                    static_cast<std::size_t>(layout.chunk_scans) * pixels * 4;
                // One call per band, since in a partial slab unused rows separate the bands. The
                // padding bands are not written.
                for (int b = 0; b < layout.bands && ok(); ++b) {
                    const std::size_t start[3] = {static_cast<std::size_t>(b), start_scan, 0};
                    const std::size_t size[3] = {1, scans, pixels};
                    check(nc_put_vara(nc, var_ids[v], start, size,
                                      bytes + static_cast<std::size_t>(b) * band_bytes));
                }
            }
        }
    }

    void flush() {
        // Lets finish() call this whether or not a partial slab is left.
        if (count == 0 || !ok()) return;
        if (direct) {
            flush_direct();
        } else {
            flush_plain();
        }
        first += count;
        count = 0;
        new_slab();
    }
};

// Only stores the settings, with its own copy of the layout; no file is touched until begin().
NetcdfWriter::NetcdfWriter(std::string path, std::string shown, const cf::Layout &layout,
                           bool direct)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(path);
    impl_->shown = std::move(shown);
    impl_->layout = layout;
    impl_->direct = direct;
    impl_->ranges.assign(layout.variables.size(), cf::Range{});
}

// Also covers a writer abandoned before finish(): the file is closed, but scans not yet written
// are lost. After a completed finish() both calls find nothing open.
NetcdfWriter::~NetcdfWriter() {
    impl_->close_hdf5();
    impl_->close_netcdf();
}

bool NetcdfWriter::begin(const FlightLine &line, std::string *error) {
    Impl &w = *impl_;
    w.define(line);
    // netCDF has to let go of the file before HDF5 opens it for writing, so its close must succeed
    // first.
    if (w.ok() && w.direct) {
        w.close_netcdf();
        if (w.ok()) w.open_hdf5();
    }
    w.new_slab();
    if (w.ok()) return true;
    *error = w.message();
    return false;
}

// Scans must arrive in order and without gaps, because a record's place follows only from how many
// came before it. After a failure each further call returns the same error.
bool NetcdfWriter::add_scan(const cf::ScanRecord &record, std::string *error) {
    Impl &w = *impl_;
    if (!w.ok()) {
        *error = w.message();
        return false;
    }
    const auto k = static_cast<std::size_t>(w.count);
    const auto pixels = static_cast<std::size_t>(w.layout.pixels);
    for (std::size_t v = 0; v < w.layout.variables.size(); ++v) {
        const cf::Variable &variable = w.layout.variables[v];
        if (!w.along_scan(variable)) continue;
        const void *values = cf::scan_values(record, variable);
        const std::size_t n = cf::values_per_scan(w.layout, variable);
        const std::size_t element = type_size(variable.type);
        w.ranges[v].add(values, n, variable.type);
        unsigned char *to = w.slab[v]->data();
        if (variable.shape == cf::Shape::kCube) {
            const auto *from = static_cast<const unsigned char *>(values);
            const std::size_t row = pixels * element;
            for (std::size_t b = 0; b < static_cast<std::size_t>(w.layout.bands); ++b) {
                // The record holds whole bands one after another, the slab leaves room for
                // chunk_scans rows per band. With 16 scans to a chunk, band 2 of the scan at k = 3
                // goes to row 2 * 16 + 3 = 35.
                std::memcpy(to + (b * static_cast<std::size_t>(w.layout.chunk_scans) + k) * row,
                            from + b * row, row);
            }
        } else {
            std::memcpy(to + k * n * element, values, n * element);
        }
    }
    // A full slab is flushed at once, which resets count, so k stays below chunk_scans.
    if (++w.count == w.layout.chunk_scans) w.flush();
    if (w.ok()) return true;
    *error = w.message();
    return false;
}

bool NetcdfWriter::finish(const std::vector<cf::Attribute> &closing, std::string *error) {
    Impl &w = *impl_;
    // Writes the last scans when they do not fill a chunk.
    w.flush();
    if (w.direct) {
        while (!w.pending.empty()) w.write_front();
        w.close_hdf5();
        // Reopened because the remaining attributes go through netCDF; the variable ids taken in
        // define() are used again.
        if (w.ok()) w.check(nc_open(w.path.c_str(), NC_WRITE, &w.nc));
        if (!w.ok()) w.nc = -1;
    }
    for (std::size_t v = 0; v < w.layout.variables.size(); ++v) {
        const cf::Range &range = w.ranges[v];
        // Variables whose range took no value, such as the band variables that add_scan() skips,
        // get no actual_range.
        if (!range.any) continue;
        cf::Attribute actual;
        actual.name = "actual_range";
        actual.is_text = false;
        actual.numbers = {range.min, range.max};
        // A NetCDF-4 file accepts new attributes without an explicit return to define mode.
        w.put_attribute(w.var_ids[v], actual, w.layout.variables[v].type);
    }
    for (const cf::Attribute &attribute : closing) {
        w.put_attribute(NC_GLOBAL, attribute, cf::Type::kFloat64);
    }
    // Closed before the result is tested, because closing writes out what is buffered and can
    // itself fail.
    w.close_netcdf();
    if (w.ok()) return true;
    *error = w.message();
    return false;
}

}  // namespace ravel_cli
