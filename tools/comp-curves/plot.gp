# gnuplot -e "dir='<csv directory>'; out='<png>'" plot.gp
set terminal pngcairo size 1500,1000 font ",10"
set output out
set datafile separator ","
set grid
threshold = -20
ratios = "2 4 10"
colours = "#1f5fbf #2a9d3f #c0392b"
set multiplot layout 2,2 title "Kavrel's compressor at 44.1 kHz, Threshold -20.0 dB, on a steady (DC) input; the threshold is a level of the linked peak detector in dBFS"

# The threshold and where each ratio starts to act (0.1 dB of gain reduction).
set arrow 1 from threshold, graph 0 to threshold, graph 1 nohead lw 1.5 dt 2 lc rgb "#202020"
set label 1 "Threshold -20 dBFS" at threshold, graph 0.96 offset 0.6, 0 left

set title "Static curve: output level against input level"
set xlabel "Input level (dBFS, peak)"
set ylabel "Output level (dBFS)"
set xrange [-50:6]
set yrange [-50:6]
set key top left title "Ratio"
plot x with lines lw 1 dt 3 lc rgb "#808080" title "no compression", \
     for [i=1:3] dir."/static.csv" using 2:(strcol(1) eq word(ratios, i) ? $4 : 1/0) with lines lw 2 lc rgb word(colours, i) title word(ratios, i), \
     dir."/onset.csv" using 3:3 with points pt 7 ps 1.3 lc rgb "#202020" title "starts to act", \
     dir."/onset.csv" using 3:3:(sprintf("ratio %s from %.0f dBFS", strcol(1), $3)) with labels left offset 1, -1 notitle

set title "Gain reduction against the input level"
set ylabel "Gain Red. (dB)"
set yrange [*:*]
set key top left title "Ratio"
plot for [i=1:3] dir."/static.csv" using 2:(strcol(1) eq word(ratios, i) ? $3 : 1/0) with lines lw 2 lc rgb word(colours, i) title word(ratios, i), \
     dir."/onset.csv" using 3:(0.1) with points pt 7 ps 1.3 lc rgb "#202020" title "starts to act (0.1 dB)", \
     dir."/onset.csv" using 3:(0.1):(sprintf("%.0f", $3)) with labels offset 0, 1.2 notitle
unset arrow 1
unset label 1
set xrange [*:*]

set title "Attack: the input steps up to 0 dBFS (Ratio 4)"
set xlabel "Time after the step (s, log scale)"
set ylabel "Gain Red. (dB)"
set logscale x
set format x "%g"
set xrange [2e-5:0.4]
set key bottom right title "Attack"
plot for [a in "0.1 0.3 1 3 10 30"] dir."/attack.csv" using 2:(strcol(1) eq a." ms" ? $3 : 1/0) with lines lw 2 title a." ms"
unset logscale x
set xrange [*:*]

set title "Release: the input steps back to -60 dBFS (Ratio 4)"
set xlabel "Time after the step (s)"
set key outside right top title "Release"
plot for [r in "0.1 0.3 0.6 1.2"] dir."/release.csv" using 2:(strcol(1) eq r." s" ? $3 : 1/0) with lines lw 2 title r." s", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 30 ms" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 30 ms", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 0.5 s" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 0.5 s", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 4 s" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 4 s"
unset multiplot
