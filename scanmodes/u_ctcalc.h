#pragma once
// Filtered back projection of the ultrasound CT and the scan state shared by the CT and the
// sound field scans. One projection at a time: each angle is convolved and back-projected into
// single-angle images that the procedure adds into running sums.
#include "vq_timer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qx::vec {
class FftPlan;
}

// A rows x columns matrix indexed [row, column], stored row by row.
template <typename T> class TCtMatrix {
public:
    int32_t rows() const { return rows_; }
    int32_t cols() const { return cols_; }
    size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }

    T& operator()(int32_t r, int32_t c) { return v_[static_cast<size_t>(r) * cols_ + c]; }
    const T& operator()(int32_t r, int32_t c) const { return v_[static_cast<size_t>(r) * cols_ + c]; }
    T* data() { return v_.data(); }
    const T* data() const { return v_.data(); }
    T* row(int32_t r) { return v_.data() + static_cast<size_t>(r) * cols_; }
    const T* row(int32_t r) const { return v_.data() + static_cast<size_t>(r) * cols_; }

    // New size, every element zero.
    void resize(int32_t rows, int32_t cols)
    {
        release();
        v_.assign(static_cast<size_t>(rows) * cols, T{});
        rows_ = rows;
        cols_ = cols;
    }
    void fill(T value) { std::fill(v_.begin(), v_.end(), value); }
    // Frees the storage.
    void release()
    {
        std::vector<T>().swap(v_);
        rows_ = cols_ = 0;
    }

private:
    int32_t rows_ = 0;
    int32_t cols_ = 0;
    std::vector<T> v_;
};

using TCtImage = TCtMatrix<double>;

// The six displayed images, in the order normalize_arrays scales and shows them.
enum class TCtFrame { amp1, amp2, amp3, vel1, vel2, vel3 };

class TCtCalc {
public:
    TCtCalc();
    ~TCtCalc();
    TCtCalc(const TCtCalc&) = delete;
    TCtCalc& operator=(const TCtCalc&) = delete;

    // Grid and scan counters.
    int32_t panz = 0;  // grid points of a line; width and height of every image
    int32_t panz2 = 0; // index of the centre point
    int32_t wanz = 0;  // index of the last angle (sound field series: number of scans)
    int32_t awanz = 0; // index of the current angle (sound field series: current scan)
    int32_t apanz = 0; // position within a step-mode line
    bool ct_canceled = false;
    float start_amp = 0.0f, start_vel = 0.0f; // reference shot
    float shotamp = 0.0f, shotvel = 0.0f;     // last evaluated shot
    double startz = -1.0;                     // start of the running scan (days); -1 when none
    vq::o_timer oct_timer;                    // restarted at the start of each scan

    // Grid accepted by the last define_ctpara: step (mm) and angle step (degrees).
    float ct_accu = 0.0f;
    float ct_angle = 0.0f;

    // Projections, panz elements each.
    std::vector<double> v_x, v_amp, v_vel, v_ampsl, v_velsl;

    // Images, panz x panz each.
    // Projection index of every pixel for the current angle; after a faltung_sum, once
    // step_images has run.
    TCtMatrix<int32_t> a_dreh;
    TCtImage a_amp, a_vel, a_ampsl, a_velsl;
    TCtImage a_ampsum, a_velsum, a_ampsumsl, a_velsumsl;
    TCtImage a_amp4, a_vel4;
    TCtImage a_tmp;

    // 3 x 3 kernels: sharpen (sum 1) and smooth (sum 9).
    TCtImage a_scharf, a_glatt;

    // Memory allowed for the images in bytes; 0 means what the system has available.
    uint64_t mem_limit = 0;

    // Threads the back projection may use: 0 = one per processor core available to the
    // program, 1 = the calling thread only. Each pixel is computed alike whatever the count.
    int threads = 0;

    // Vector instructions (AVX2) where the processor has them; false: one index and two
    // pixels at a time. Each pixel is computed alike either way.
    bool simd = true;

    // Shows one image in its frame; called by normalize_arrays.
    std::function<void(TCtFrame frame, const TCtImage& image)> show_image;
    // The image a frame shows: a_amp, a_ampsum, a_ampsumsl, a_vel, a_velsum, a_velsumsl.
    TCtImage& frame_image(TCtFrame frame);

    // Sets panz and panz2 for a line of length mm at a step of accu mm, centred on the start
    // point (mitte) or starting there. Returns panz; 0 (nothing changed) when refused.
    int32_t get_panz(float length, float accu, bool mitte);

    // Sizes the CT for a centred line of length mm, grid step accu mm and angle step angle
    // degrees; length is rewritten to the grid's true length. False (state unchanged) when
    // refused with a message.
    bool define_ctpara(float& length, float accu, float angle);

    // Angle k of the CT in degrees.
    float winkel_of(int32_t k) const { return static_cast<float>(k) * ct_angle; }

    void calc_drehmatrix(float winkel);
    void faltung(float wi);
    // One angle of the scan: faltung's four single-angle images added into a_ampsum, a_velsum,
    // a_ampsumsl, a_velsumsl in one pass. The single-angle images themselves and the working
    // copies a_amp4, a_vel4 are made only when wanted (step_images, working_copies), which
    // normalize_arrays and filtern on a working copy do themselves; with shown, a_amp and a_vel
    // (shown_images) in the same pass.
    void faltung_sum(float wi, bool shown = false);
    // a_amp, a_vel, a_ampsl, a_velsl of the last faltung_sum, when not made yet.
    void step_images();
    // a_amp, a_vel only: the single-angle images the CT window shows during a scan.
    void shown_images();
    // a_amp4, a_vel4 := copies of a_ampsum, a_velsum, when a faltung_sum changed the sums since.
    void working_copies();
    void filtern(const TCtImage& pfilter, TCtImage& parr);
    void normalize_arrays();

    // Convolution weight for the distance d, in single precision.
    static float kernel(int32_t d);
    // Bytes the images and projections of a grid of panz points take.
    static uint64_t grid_bytes(int64_t panz);
    // Memory available to the images: mem_limit, or the system's available memory plus what
    // the containers hold now.
    uint64_t available_bytes() const;

private:
    uint64_t held_bytes() const;
    void release_all();
    // Convolves v_amp and v_vel into v_ampsl and v_velsl through the FFT.
    void convolve();
    // Prepares the transform and the kernel's spectrum for a line of panz points.
    bool prepare_convolution();
    // Convolution and back projection of one angle: the single-angle images, or with sum,
    // the sums only (with shown, a_amp and a_vel too).
    void back_project(float wi, bool sum, bool shown);
    // The due single-angle images of the last faltung_sum; a_ampsl, a_velsl with filtered.
    void make_images(bool filtered);

    // Convolution through a zero-padded FFT: the plan, the kernel's spectrum (scaled by
    // 1/length) and the work arrays; built for conv_n_ points.
    std::unique_ptr<qx::vec::FftPlan> conv_plan_;
    std::vector<float> conv_k_, conv_re_, conv_im_, conv_work_;
    int32_t conv_n_ = 0;
    // The four projections per grid point, and zeros at index panz for pixels off the line.
    std::vector<double> proj_;
    // The single-angle images and the working copies lag behind the last faltung_sum.
    bool images_due_ = false;   // a_amp, a_vel
    bool filtered_due_ = false; // a_ampsl, a_velsl
    bool copies_due_ = false;
    // a_dreh lags behind the last faltung_sum too, whose angle is dreh_wi_.
    bool dreh_due_ = false;
    float dreh_wi_ = 0.0f;
};

// The program-wide CT state.
TCtCalc& ctcalc();
