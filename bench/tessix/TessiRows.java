import com.olm.toka.jni.tessi.TessiJNI;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The TessiX benchmark rows through TessiJNI (one JVM, no other store): one
 * "ROW <name> <value> Mops/s" line per row, aggregate over the threads (per second of CPU
 * time at one thread, of wall time at 8), the median of three short rounds after a warm-up.
 * cache.java.{get,put,pop}.{10k,100k}.t{1,8}: gets and puts of 100-byte values, keys drawn
 * so that 90% of the gets hit; pops take every item once per round (each thread its share,
 * in its own shuffled order), the cache filled again between rounds.
 * cache.java.pop.writer: nanoseconds of the popper's CPU time per pop call, one popper against
 * one writer of its key.
 * usage: TessiRows
 */
public final class TessiRows {
    static final long ROUND_NS = 100_000_000L;
    static final java.lang.management.ThreadMXBean CPU =
            java.lang.management.ManagementFactory.getThreadMXBean();
    static long sink;

    static final class Workload {
        final String[] keys;
        final int[][] draws = new int[8][];
        final byte[] value = new byte[100];

        Workload(int items) {
            int space = (int) (items / 0.9);
            keys = new String[space];
            for (int i = 0; i < space; i++) {
                keys[i] = String.format("key-%012d", i);
            }
            for (int t = 0; t < 8; t++) {
                Random r = new Random(t);
                draws[t] = new int[1 << 18];
                for (int i = 0; i < draws[t].length; i++) {
                    draws[t][i] = r.nextInt(space);
                }
            }
            for (int i = 0; i < value.length; i++) {
                value[i] = (byte) ('a' + i % 26);
            }
        }

        void fill(long h, int items) {
            for (int i = 0; i < items; i++) {
                TessiJNI.TessiGeneric_put(h, keys[i], value, 0, value.length, true, 0, 3);
            }
        }
    }

    static double median3(double a, double b, double c) {
        return Math.max(Math.min(a, b), Math.min(Math.max(a, b), c));
    }

    static void row(String name, double opsPerSecond) {
        System.out.printf("ROW %s %.4f Mops/s%n", name, opsPerSecond / 1e6);
        System.out.flush();
    }

    /** Gets or puts of drawn keys on `threads` threads for one round: ops/s. */
    static double timedRound(long h, Workload w, int threads, boolean puts) throws Exception {
        AtomicLong total = new AtomicLong();
        AtomicLong cpu = new AtomicLong();
        AtomicInteger ready = new AtomicInteger();
        AtomicBoolean go = new AtomicBoolean();
        long[] end = new long[1];
        Thread[] ts = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int[] d = w.draws[t];
            ts[t] = new Thread(() -> {
                ready.incrementAndGet();
                while (!go.get()) {
                    Thread.onSpinWait();
                }
                long deadline;
                synchronized (end) {
                    deadline = end[0];
                }
                long cpu0 = CPU.getCurrentThreadCpuTime();
                long i = 0;
                long local = 0;
                do {
                    for (int n = 0; n < 64; n++, i++) {
                        String k = w.keys[d[(int) (i % d.length)]];
                        if (puts) {
                            TessiJNI.TessiGeneric_put(h, k, w.value, 0, w.value.length, true, 0, 3);
                        } else {
                            byte[] v = TessiJNI.TessiGeneric_get(h, k);
                            if (v != null) {
                                local += v[0];
                            }
                        }
                    }
                } while (System.nanoTime() < deadline);
                total.addAndGet(i);
                cpu.addAndGet(CPU.getCurrentThreadCpuTime() - cpu0);
                synchronized (end) {
                    sink += local;
                }
            });
            ts[t].start();
        }
        while (ready.get() < threads) {
            Thread.onSpinWait();
        }
        long t0 = System.nanoTime();
        synchronized (end) {
            end[0] = t0 + ROUND_NS;
        }
        go.set(true);
        for (Thread t : ts) {
            t.join();
        }
        long wall = System.nanoTime() - t0;
        return total.get() * 1e9 / (threads == 1 ? cpu.get() : wall);
    }

    /** Every item popped once per round by `threads` threads; ops/s over the timed rounds. */
    static double popRounds(int items, int threads, Workload w) throws Exception {
        long h = TessiJNI.new_TessiGeneric(items * 2L, items);
        List<List<Integer>> order = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            order.add(new ArrayList<>());
        }
        for (int i = 0; i < items; i++) {
            order.get(i % threads).add(i);
        }
        for (int t = 0; t < threads; t++) {
            Collections.shuffle(order.get(t), new Random(t + 100));
        }
        AtomicInteger round = new AtomicInteger();
        AtomicInteger done = new AtomicInteger();
        AtomicLong cpu = new AtomicLong();
        AtomicBoolean stop = new AtomicBoolean();
        Thread[] ts = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int[] mine = order.get(t).stream().mapToInt(Integer::intValue).toArray();
            ts[t] = new Thread(() -> {
                long local = 0;
                for (int r = 1;; r++) {
                    while (round.get() < r && !stop.get()) {
                        Thread.yield();
                    }
                    if (stop.get()) {
                        break;
                    }
                    long cpu0 = CPU.getCurrentThreadCpuTime();
                    for (int i : mine) {
                        byte[] v = TessiJNI.TessiGeneric_pop(h, w.keys[i]);
                        if (v != null) {
                            local += v[0];
                        }
                    }
                    cpu.addAndGet(CPU.getCurrentThreadCpuTime() - cpu0);
                    done.incrementAndGet();
                }
                synchronized (TessiRows.class) {
                    sink += local;
                }
            });
            ts[t].start();
        }
        double timed = 0;
        long ops = 0;
        for (int r = 1; r <= 400 && timed < ROUND_NS * 3 / 1e9; r++) {
            w.fill(h, items);
            long t0 = System.nanoTime();
            round.set(r);
            while (done.get() < r * threads) {
                Thread.onSpinWait();
            }
            timed += (System.nanoTime() - t0) / 1e9;
            ops += items;
        }
        stop.set(true);
        for (Thread t : ts) {
            t.join();
        }
        TessiJNI.delete_TessiGeneric(h);
        return ops / (threads == 1 ? cpu.get() / 1e9 : timed);
    }

    /** One popper against one writer of its key (100 B values): nanoseconds per pop call. */
    static double popWriterRound() throws Exception {
        long h = TessiJNI.new_TessiGeneric(1024, 64);
        byte[] v = new byte[100];
        Arrays.fill(v, (byte) 'w');
        AtomicBoolean stop = new AtomicBoolean();
        Thread writer = new Thread(() -> {
            while (!stop.get()) {
                TessiJNI.TessiGeneric_put(h, "k", v, 0, v.length, true, 0, 3);
            }
        });
        writer.start();
        long calls = 0;
        long t0 = System.nanoTime();
        long end = t0 + ROUND_NS;
        long cpu0 = CPU.getCurrentThreadCpuTime();
        do {
            for (int n = 0; n < 16; n++, calls++) {
                byte[] b = TessiJNI.TessiGeneric_pop(h, "k");
                if (b != null) {
                    sink += b[0];
                }
            }
        } while (System.nanoTime() < end);
        double ns = (double) (CPU.getCurrentThreadCpuTime() - cpu0) / calls;
        stop.set(true);
        writer.join();
        TessiJNI.delete_TessiGeneric(h);
        return ns;
    }

    public static void main(String[] args) throws Exception {
        // Warm-up of the JIT on every path measured below.
        Workload small = new Workload(10000);
        long warm = TessiJNI.new_TessiGeneric(20000, 10000);
        small.fill(warm, 10000);
        for (int r = 0; r < 2; r++) {
            timedRound(warm, small, 2, false);
            timedRound(warm, small, 2, true);
        }
        TessiJNI.delete_TessiGeneric(warm);
        popRounds(10000, 2, small);
        popWriterRound();
        for (int items : new int[] {10000, 100000}) {
            Workload w = items == 10000 ? small : new Workload(items);
            String size = items == 10000 ? "10k" : "100k";
            for (int threads : new int[] {1, 8}) {
                String at = size + ".t" + threads;
                long h = TessiJNI.new_TessiGeneric(items * 2L, items);
                w.fill(h, items);
                timedRound(h, w, threads, false);
                double[] g = new double[3];
                double[] p = new double[3];
                for (int r = 0; r < 3; r++) {
                    g[r] = timedRound(h, w, threads, false);
                }
                for (int r = 0; r < 3; r++) {
                    p[r] = timedRound(h, w, threads, true);
                }
                TessiJNI.delete_TessiGeneric(h);
                row("cache.java.get." + at, median3(g[0], g[1], g[2]));
                row("cache.java.put." + at, median3(p[0], p[1], p[2]));
                row("cache.java.pop." + at, popRounds(items, threads, w));
            }
        }
        System.out.printf("ROW cache.java.pop.writer %.1f ns%n", median3(popWriterRound(), popWriterRound(), popWriterRound()));
        System.out.println("sink " + (sink & 1));
    }
}
