import com.olm.toka.jni.tessi.TessiJNI;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;

/**
 * The child JVM of TessiJNITest: runs one scenario whose native output the parent checks
 * after this JVM has exited (the native side's stdout is block-buffered). Exits 1 on a
 * wrong answer.
 * usage: TessiScenario levels <level> | lifecycle | firstcaches | fullheap
 */
public final class TessiScenario {
    private static void check(boolean ok, String what) {
        if (!ok) {
            System.err.println("FAILED: " + what);
            System.exit(1);
        }
    }

    private static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    private static void levels(int level) {
        TessiJNI.tessix__setLogLevel(level);
        long h = TessiJNI.new_TessiGeneric(1000, 100);
        check(h != 0, "new");
        for (String k : new String[] {"", null}) {
            check(TessiJNI.TessiGeneric_get(h, k) == null, "get");
            check(TessiJNI.TessiGeneric_getAsString(h, k) == null, "getAsString");
            check(TessiJNI.TessiGeneric_pop(h, k) == null, "pop");
            check(TessiJNI.TessiGeneric_popAsString(h, k) == null, "popAsString");
            check(!TessiJNI.TessiGeneric_remove(h, k), "remove");
            check(!TessiJNI.TessiGeneric_exist(h, k, true), "exist");
            check(TessiJNI.TessiGeneric_getItemFlag(h, k) == -1, "getItemFlag");
            check(!TessiJNI.TessiGeneric_setItemFlag(h, k, 0, 1), "setItemFlag");
            check(TessiJNI.TessiGeneric_getItemTimeExp(h, k) == -1, "getItemTimeExp");
            check(!TessiJNI.TessiGeneric_extItemTimeExp(h, k, 1), "extItemTimeExp");
            check(!TessiJNI.TessiGeneric_put(h, k, ascii("v"), 0, -1, true, 0, 3), "put");
            check(!TessiJNI.TessiGeneric_putString(h, k, "v", true, 0, 3), "putString");
        }
        check(TessiJNI.TessiGeneric_put(h, "k", ascii("abc"), 0, -1, true, 0, 3), "put k");
        check(TessiJNI.TessiGeneric_put(h, "n", null, 0, 0, true, 0, 3), "put n");
        check(TessiJNI.TessiGeneric_putString(h, "s", "xyz", true, 0, 3), "putString s");
        check(!TessiJNI.TessiGeneric_putString(h, "k", "v", true, 0, 1), "add present");
        check(!TessiJNI.TessiGeneric_putString(h, "zz", "v", true, 0, 2), "update missing");
        check(!TessiJNI.TessiGeneric_putString(h, "k", "w", true, 0, 9), "invalid mode");
        check(Arrays.equals(TessiJNI.TessiGeneric_get(h, "k"), ascii("abc")), "get k");
        check("abc".equals(TessiJNI.TessiGeneric_getAsString(h, "k")), "getAsString k");
        check(TessiJNI.TessiGeneric_exist(h, "k", true), "exist k");
        check(TessiJNI.TessiGeneric_getItemFlag(h, "k") == 0, "flag k");
        check(Arrays.equals(TessiJNI.TessiGeneric_pop(h, "k"), ascii("abc")), "pop k");
        check(TessiJNI.TessiGeneric_putString(h, "k", "abc", true, 0, 3), "putString k");
        check("abc".equals(TessiJNI.TessiGeneric_popAsString(h, "k")), "popAsString k");
        check(TessiJNI.TessiGeneric_putString(h, "k", "abc", true, 0, 3), "putString k again");
        check(TessiJNI.TessiGeneric_remove(h, "k"), "remove k");
        TessiJNI.TessiGeneric_setExpTime(h, -1);
        TessiJNI.TessiGeneric_setCompressMed(h, 3);
        TessiJNI.TessiGeneric_setThresholdComp(h, -1);
        check(TessiJNI.TessiGeneric_get(0, "k") == null, "zero handle get");
        check(TessiJNI.TessiGeneric_getItemFlag(0, "k") == 0, "zero handle flag");
        check(TessiJNI.new_TessiGeneric(0, 10) == 0 && TessiJNI.new_TessiGeneric(-5, 10) == 0, "tblSize");
        check(TessiJNI.new_TessiGeneric(100, 0) == 0, "lruSize");
        TessiJNI.tessix__uninitialize();  // refused: h is alive
        check(TessiJNI.TessiGeneric_putString(h, "after", "v", true, 0, 3)
                && "v".equals(TessiJNI.TessiGeneric_getAsString(h, "after")), "cache works on");
        TessiJNI.delete_TessiGeneric(h);
        System.out.println("scenario levels done");
    }

    private static void lifecycle() {
        check(TessiJNI.tessix__info().startsWith("Name:         TessiX\n"), "info");
        long h = TessiJNI.new_TessiGeneric(100, 10);
        check(TessiJNI.TessiGeneric_putString(h, "a", "1", true, 0, 3), "put");
        check("1".equals(TessiJNI.TessiGeneric_getAsString(h, "a")), "get");
        TessiJNI.delete_TessiGeneric(h);
        TessiJNI.tessix__uninitialize();
        check("Name:         TessiX\n".equals(TessiJNI.tessix__info().substring(0, 21)), "info after stop");
        check("\n\n\n\n\n\n\n\n\n".equals(TessiJNI.tessix__memstat(0)), "memstat after stop");
        // A cache made now works on the system allocator.
        h = TessiJNI.new_TessiGeneric(100, 10);
        check(h != 0, "new after stop");
        TessiJNI.TessiGeneric_setCompressMed(h, 1);
        byte[] big = new byte[5000];
        Arrays.fill(big, (byte) 'r');
        for (int i = 0; i < 50; i++) {
            check(TessiJNI.TessiGeneric_put(h, "k" + i, big, 0, -1, true, 0, 3), "put after stop");
        }
        check(TessiJNI.TessiGeneric_size(h) == 10, "evicted after stop");
        check(Arrays.equals(TessiJNI.TessiGeneric_get(h, "k49"), big), "get after stop");
        check(TessiJNI.TessiGeneric_popAsString(h, "k48").length() == 5000, "pop after stop");
        TessiJNI.delete_TessiGeneric(h);
        h = TessiJNI.new_TessiGeneric(100, 10);  // left alive at exit: the exit is clean anyway
        check(TessiJNI.TessiGeneric_putString(h, "z", "1", true, 0, 3), "last put");
        System.out.println("scenario lifecycle done");
    }

    private static void firstCaches() throws Exception {
        final int n = 16;
        final long[] handles = new long[n];
        final CountDownLatch start = new CountDownLatch(1);
        Thread[] threads = new Thread[n];
        for (int i = 0; i < n; i++) {
            final int at = i;
            threads[i] = new Thread(() -> {
                try {
                    start.await();
                } catch (InterruptedException e) {
                    return;
                }
                handles[at] = TessiJNI.new_TessiGeneric(64, 8);
                TessiJNI.TessiGeneric_putString(handles[at], "k", "v" + at, true, 0, 3);
            });
            threads[i].start();
        }
        start.countDown();
        for (Thread t : threads) {
            t.join();
        }
        for (int i = 0; i < n; i++) {
            check(handles[i] != 0, "cache " + i);
            check(("v" + i).equals(TessiJNI.TessiGeneric_getAsString(handles[i], "k")), "value " + i);
            TessiJNI.delete_TessiGeneric(handles[i]);
        }
        System.out.println("scenario firstcaches done");
    }

    private static int idOf(byte[] v) {
        return ((v[0] & 0xff) << 8) | (v[1] & 0xff);
    }

    /**
     * Pops on a nearly full heap (run with -Xmx64m: 12 MiB held, 10 MiB more held every other
     * 20 ms): 2 writers ADD unique 8 MiB values (stored compressed) under one key while 2
     * poppers pop it, their results often failing with OutOfMemoryError, and a reader asks
     * for the key's presence, size, flags and expiry. A
     * pop that fails leaves the item, so each value added is popped once or is stored at the
     * end. Prints the counts: "fullheap added A popped P failed F".
     */
    private static void fullHeap() throws Exception {
        final int size = 8 << 20;
        final int perWriter = 40;
        long h = TessiJNI.new_TessiGeneric(64, 16);
        TessiJNI.TessiGeneric_setCompressMed(h, 1);
        byte[][] bodies = {new byte[size], new byte[size]};  // the writers'
        byte[][] ballast = new byte[12][];
        for (int i = 0; i < ballast.length; i++) {
            ballast[i] = new byte[1 << 20];
        }
        java.util.concurrent.atomic.AtomicIntegerArray added = new java.util.concurrent.atomic.AtomicIntegerArray(2 * perWriter);
        java.util.concurrent.atomic.AtomicIntegerArray popped = new java.util.concurrent.atomic.AtomicIntegerArray(2 * perWriter);
        java.util.concurrent.atomic.AtomicInteger failed = new java.util.concurrent.atomic.AtomicInteger();
        java.util.concurrent.atomic.AtomicInteger bad = new java.util.concurrent.atomic.AtomicInteger();
        java.util.concurrent.atomic.AtomicBoolean stop = new java.util.concurrent.atomic.AtomicBoolean();
        // Every path the threads take once the heap is full runs once before (a first call may
        // allocate, and an OutOfMemoryError there would look like a failed pop).
        byte[] probe = new byte[2];
        popped.incrementAndGet(idOf(probe));
        popped.decrementAndGet(0);
        added.set(0, added.get(0));
        failed.decrementAndGet();
        failed.incrementAndGet();
        bad.get();
        stop.get();
        check(TessiJNI.TessiGeneric_pop(h, "k") == null && !TessiJNI.TessiGeneric_put(h, "", probe, 0, 2, true, 1, 1),
                "an empty cache");
        java.util.List<Thread> others = new java.util.ArrayList<>();
        for (int t = 0; t < 2; t++) {
            others.add(new Thread(() -> {
                while (!stop.get()) {
                    try {
                        byte[] v = TessiJNI.TessiGeneric_pop(h, "k");
                        if (v != null) {
                            int id = idOf(v);  // allocates nothing: no OutOfMemoryError here
                            if (v.length != size || id < 0 || id >= 2 * perWriter || v[size - 1] != (byte) id) {
                                bad.incrementAndGet();
                            } else {
                                popped.incrementAndGet(id);
                            }
                        }
                    } catch (OutOfMemoryError e) {
                        failed.incrementAndGet();
                    }
                }
            }));
        }
        others.add(new Thread(() -> {
            byte[][] more = new byte[10][];
            for (int round = 0; !stop.get(); round++) {
                for (int i = 0; i < more.length; i++) {
                    try {
                        more[i] = round % 2 == 0 ? new byte[1 << 20] : null;
                    } catch (OutOfMemoryError e) {
                        more[i] = null;
                    }
                }
                try {
                    Thread.sleep(20);
                } catch (InterruptedException e) {
                    return;
                }
            }
        }));
        others.add(new Thread(() -> {
            while (!stop.get()) {
                TessiJNI.TessiGeneric_exist(h, "k", false);
                TessiJNI.TessiGeneric_size(h);
                TessiJNI.TessiGeneric_getItemTimeExp(h, "k");
                TessiJNI.TessiGeneric_getItemFlag(h, "k");
            }
        }));
        java.util.List<Thread> writers = new java.util.ArrayList<>();
        for (int w = 0; w < 2; w++) {
            final int writer = w;
            writers.add(new Thread(() -> {
                byte[] v = bodies[writer];
                long end = System.nanoTime() + 2_000_000_000L;
                for (int i = 0; i < perWriter && System.nanoTime() < end; i++) {
                    int id = writer * perWriter + i;
                    v[0] = (byte) (id >> 8);
                    v[1] = (byte) id;
                    v[size - 1] = (byte) id;
                    // Until a pop has taken the value before it (a few tries).
                    for (int n = 0; n < 200 && added.get(id) == 0 && System.nanoTime() < end; n++) {
                        if (TessiJNI.TessiGeneric_put(h, "k", v, 0, size, true, 3600, 1)) {
                            added.set(id, 1);
                        } else {
                            Thread.yield();
                        }
                    }
                }
            }));
        }
        others.forEach(Thread::start);
        writers.forEach(Thread::start);
        for (Thread t : writers) {
            t.join();
        }
        stop.set(true);
        for (Thread t : others) {
            t.join();
        }
        ballast = null;
        bodies[0] = null;
        bodies[1] = null;
        byte[] last = null;
        for (int attempt = 0; attempt < 5 && TessiJNI.TessiGeneric_size(h) > 0; attempt++) {
            System.gc();
            try {
                last = TessiJNI.TessiGeneric_pop(h, "k");
            } catch (OutOfMemoryError e) {
                last = null;
            }
        }
        if (last != null) {
            popped.incrementAndGet(idOf(last));
        }
        int lost = 0;
        int twice = 0;
        int phantom = 0;
        int stored = 0;
        int took = 0;
        for (int i = 0; i < 2 * perWriter; i++) {
            stored += added.get(i);
            took += popped.get(i);
            lost += added.get(i) == 1 && popped.get(i) == 0 ? 1 : 0;
            twice += popped.get(i) > 1 ? 1 : 0;
            phantom += added.get(i) == 0 && popped.get(i) > 0 ? 1 : 0;
        }
        check(bad.get() == 0, bad.get() + " popped values were not stored ones");
        check(lost == 0, lost + " values added were neither popped nor stored");
        check(twice == 0, twice + " values popped twice");
        check(phantom == 0, phantom + " values popped that were not added");
        check(TessiJNI.TessiGeneric_size(h) == 0, "the key is gone after the last pop");
        check(stored > 0 && took > 0, "values were added and popped");
        TessiJNI.delete_TessiGeneric(h);
        System.out.println("fullheap added " + stored + " popped " + took + " failed " + failed.get());
        System.out.println("scenario fullheap done");
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "levels":
                levels(Integer.parseInt(args[1]));
                break;
            case "lifecycle":
                lifecycle();
                break;
            case "firstcaches":
                firstCaches();
                break;
            case "fullheap":
                fullHeap();
                break;
            default:
                check(false, "unknown scenario " + args[0]);
        }
    }
}
