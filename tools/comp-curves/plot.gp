# gnuplot -e "dir='<csv directory>'; out='<png>'" plot.gp
set terminal pngcairo size 1500,500 font ",10"
set output out
set datafile separator ","
set key top left title "Ratio"
set grid
set multiplot layout 1,3 title "Kavrel's compressor at 44.1 kHz, Threshold -20.0 dB, on a steady (DC) input"

set title "Gain reduction against the input level"
set xlabel "Input level (dBFS)"
set ylabel "Gain Red. (dB)"
plot for [r in "2 4 10"] dir."/static.csv" using 2:(strcol(1) eq r ? $3 : 1/0) with lines lw 2 title r

set title "Attack: the input steps up to 0 dBFS (Ratio 4)"
set xlabel "Time (s)"
set ylabel "Gain Red. (dB)"
set key bottom right title "Attack"
plot for [a in "0.1 0.3 1 3 10 30"] dir."/attack.csv" using 2:(strcol(1) eq a." ms" ? $3 : 1/0) with lines lw 2 title a." ms"

set title "Release: the input steps back to -60 dBFS (Ratio 4)"
set key outside right top title "Release"
plot for [r in "0.1 0.3 0.6 1.2"] dir."/release.csv" using 2:(strcol(1) eq r." s" ? $3 : 1/0) with lines lw 2 title r." s", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 30 ms" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 30 ms", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 0.5 s" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 0.5 s", \
     dir."/release.csv" using 2:(strcol(1) eq "Auto after 4 s" ? $3 : 1/0) with lines lw 2 dt 2 title "Auto after 4 s"
unset multiplot
