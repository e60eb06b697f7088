import com.olm.toka.jni.moprax.MopraXJNI;

/**
 * How long a safepoint waits for MopraXJNI's array copies: one thread copies a 256 MiB array
 * into a holder and back (setBinVal, getBinVal) without a pause while another calls
 * System.gc() every 200 ms (every gcMillis; 0: never, for the copy rate alone). Run under
 * -Xlog:safepoint (bench/mopraxjni/safepoint.sh), which logs the time each safepoint took to
 * reach; prints the number of copies made and their rate.
 * usage: java -Xlog:safepoint MopraXSafepoint [seconds [gcMillis]]
 */
public final class MopraXSafepoint {
    private MopraXSafepoint() {}

    public static void main(String[] args) throws InterruptedException {
        final long seconds = args.length > 0 ? Long.parseLong(args[0]) : 6;
        final long gcMillis = args.length > 1 ? Long.parseLong(args[1]) : 200;
        final long deadline = System.nanoTime() + seconds * 1_000_000_000L;
        final byte[] a = new byte[256 << 20];
        final long[] copies = new long[1];
        Thread copier = new Thread(() -> {
            long h = MopraXJNI.new_mopra__StrHolder();
            while (System.nanoTime() < deadline) {
                MopraXJNI.mopra__StrHolder_setBinVal(h, null, a, 0, a.length);
                MopraXJNI.mopra__StrHolder_getBinVal(h, null, a, 0);
                ++copies[0];
            }
            MopraXJNI.delete_mopra__StrHolder(h);
        });
        final long t0 = System.nanoTime();
        copier.start();
        while (gcMillis > 0 && System.nanoTime() < deadline) {
            Thread.sleep(gcMillis);
            System.gc();
        }
        copier.join();
        double s = (System.nanoTime() - t0) / 1e9;
        System.out.printf("copies %d (in and out, %.2f GiB/s)%n", copies[0], copies[0] * 0.5 / s);
    }
}
